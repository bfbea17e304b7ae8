# The scenarios the sweep observes and then replays with a fault at each path
# they touched. One entry a scenario:
#
#   name      unique; the first scenario of a program is the one `make test` runs
#   program   what the scenario exercises
#   test      the ctest entry that runs its first scenario, sweep_<test> (the
#             program unless given; sweep_<test>_<n> where it runs in parts,
#             tests/sweep/CMakeLists.txt): scenarios that start the same program
#             share one, where a fault at a path both touch is tried once
#   x         whether it needs an X server and an accessibility bus
#   setup     steps run on the fresh root before the fault is placed (not observed)
#   steps     the scenario itself, observed under strace and replayed
#
# A step is a dict:
#   cmd      the command: a program of the build's bin folder, or one of the
#            driver's own actions (@wait-window CLASS, @wait-file PATH,
#            @write PATH TEXT, @fixture NAME PATH, @no-aspects PATH)
#   bg       runs in the background (the host); "@finish" waits for its end
#   always   runs even after an earlier step hung (what ends the host)
#   code     the exit code the scenario's run without a fault ends with
#            (None: not checked); a step whose code differs under a fault
#            "could not do its work"
#
# "{root}" in an argument stands for the machine root, "{bin}" for the
# build's bin folder.

HOST_KEY = 'HKCU\\SOFTWARE\\Ovrin\\KX'

# A machine seeded from the default one, the host's log in the debug output.
SEED = [
    {'cmd': ['kxreg', 'add', HOST_KEY + '\\LOG', '/v', 'log_enabled', '/t', 'REG_DWORD', '/d', '1', '/f']},
    {'cmd': ['kxreg', 'add', HOST_KEY + '\\LOG', '/v', 'log_destination', '/t', 'REG_DWORD', '/d', '1', '/f']},
    {'cmd': ['kxreg', 'add', HOST_KEY + '\\LOG', '/v', 'log_minpriority', '/t', 'REG_DWORD', '/d', '0', '/f']},
]

# The host unloads its interface a second after the launcher is hidden.
HOST_SETUP = SEED + [
    {'cmd': ['kxreg', 'add', HOST_KEY, '/v', 'UnloadDelay', '/t', 'REG_DWORD', '/d', '1', '/f']},
    {'cmd': ['kxdriver', 'show']},
]

INF = ('[Version]\r\nSignature="$Windows NT$"\r\nClass=Display\r\n'
       'ClassGUID={4D36E968-E325-11CE-BFC1-08002BE10318}\r\nProvider=Brenn Technologies\r\n\r\n'
       '[Models]\r\n%Device%=Install,PCI\\VEN_1701&DEV_7340\r\n')
DEVICES = ('{"devices": [{"instanceId": "PCI\\\\VEN_1701&DEV_7340\\\\4&1&0", '
           '"class": "{4d36e968-e325-11ce-bfc1-08002be10318}", "description": "Ovrin Velar 5700", '
           '"service": "ovrinkmdap", "driver": {"inf": "oem1.inf", "provider": "Brenn Technologies", '
           '"manufacturer": "Ovrin", "description": "Ovrin Velar 5700"}}]}')
PRODUCTS = ('{"products": [{"productCode": "{11111111-0000-0000-0000-000000000001}", '
            '"upgradeCode": "{6F0C2B1A-3D4E-4B5F-8A9B-0C1D2E3F4A51}", "name": "Sorvek", "exitCode": 0}]}')

CLEANUP_SETUP = SEED + [
    {'cmd': ['@write', 'system.json', '{"os": {"major": 10, "minor": 0}, "is64Bit": true, "user": {"name": "User"}}']},
    {'cmd': ['@write', 'Windows/INF/oem1.inf', INF]},
    {'cmd': ['@write', 'devices/devices.json', DEVICES]},
    {'cmd': ['@write', 'installer/products.json', PRODUCTS]},
]


def exit_host():
    return [{'cmd': ['kxdesktop', 'post', 'KXEventWindowClass', '0x8004'], 'code': 0, 'always': True},
            {'cmd': ['@finish'], 'code': 0, 'always': True}]


SCENARIOS = [
    # The resident host: start, show, a tour of its pages with a web link
    # clicked, a user's second start, the launcher closed and the interface
    # unloaded, then asked to exit.
    {'name': 'host-tour', 'program': 'sorvek', 'x': True, 'setup': HOST_SETUP, 'steps': [
        {'cmd': ['sorvek', 'atlogon'], 'bg': True},
        {'cmd': ['@wait-window', 'KXEventWindowClass'], 'code': 0},
        {'cmd': ['kxdesktop', 'post', 'KXEventWindowClass', '0x8001', '12'], 'code': 0},
        {'cmd': ['kxaccess', 'wait', 'pref button', '--timeout', '40000'], 'code': 0},
        {'cmd': ['kxaccess', 'press', 'logo link'], 'code': 0},
        {'cmd': ['@wait-file', 'shell/open.log'], 'code': 0},
        {'cmd': ['kxaccess', 'press', 'pref button'], 'code': 0},
        {'cmd': ['kxaccess', 'wait', 'Preference page', '--timeout', '30000'], 'code': 0},
        {'cmd': ['sorvek'], 'code': 0},
        {'cmd': ['kxaccess', 'press', 'close button'], 'code': None},
    ] + exit_host()},
    # The host on a machine whose driver reports nothing: it answers a show
    # with a message box instead of the launcher.
    {'name': 'host-message-box', 'program': 'sorvek', 'x': True,
     'setup': HOST_SETUP + [{'cmd': ['@no-aspects', 'driver/vyxlib.json']}], 'steps': [
        {'cmd': ['sorvek', 'atlogon'], 'bg': True},
        {'cmd': ['@wait-window', 'KXEventWindowClass'], 'code': 0},
        {'cmd': ['kxdesktop', 'post', 'KXEventWindowClass', '0x8001', '12'], 'code': 0},
        {'cmd': ['@wait-file', 'messagebox.log'], 'code': 0},
    ] + exit_host()},
    # What `make run` starts: the same host, swept with its own scenarios.
    {'name': 'run-host', 'program': 'run-host', 'test': 'sorvek', 'x': True, 'setup': HOST_SETUP, 'steps': [
        {'cmd': ['{src}/tools/run-host', '{bin}'], 'bg': True},
        {'cmd': ['@wait-window', 'KXEventWindowClass'], 'code': 0},
        {'cmd': ['kxaccess', 'wait', 'pref button', '--timeout', '40000'], 'code': 0},
    ] + exit_host()},
    # The game library: a detection, the list.
    {'name': 'games-detect', 'program': 'kxgames', 'setup': SEED, 'steps': [
        {'cmd': ['kxgames', 'detect'], 'code': 0},
        {'cmd': ['kxgames', 'list'], 'code': 0},
    ]},
    # The clean-up: a silent run, and an interactive one through its wrapper
    # (OK, Finish, no restart).
    {'name': 'cleanup-silent', 'program': 'sweepora', 'setup': CLEANUP_SETUP, 'steps': [
        {'cmd': ['sweepora', 'silent', 'DisplayDriver'], 'code': None},
    ]},
    {'name': 'cleanup-interactive', 'program': 'sweeporastub',
     'setup': CLEANUP_SETUP + [{'cmd': ['@write', 'messagebox.answers', '1\n1\n7\n']}], 'steps': [
        {'cmd': ['sweeporastub'], 'code': None},
    ]},
    # A wireless session of the test kind's server, started by its client.
    {'name': 'wireless-session', 'program': 'mirovactl', 'setup': SEED, 'steps': [
        {'cmd': ['mirovasvc', '/RegServerPerUser'], 'code': 0},
        {'cmd': ['mirovactl', 'config', 'mode=0', 'flags=0x850'], 'code': 0},
        {'cmd': ['mirovactl', 'status'], 'code': 0},
        {'cmd': ['mirovactl', 'list'], 'code': 0},
        {'cmd': ['mirovactl', 'shutdown'], 'code': None},
        {'cmd': ['mirovasvc', '/UnregServerPerUser'], 'code': 0},
    ]},
    # The machine's tools, each with its main commands.
    {'name': 'kxreg', 'program': 'kxreg', 'setup': SEED, 'steps': [
        {'cmd': ['kxreg', 'add', HOST_KEY + '\\Sweep', '/v', 'Value', '/d', 'text', '/f'], 'code': 0},
        {'cmd': ['kxreg', 'query', HOST_KEY + '\\Sweep'], 'code': 0},
        {'cmd': ['kxreg', 'delete', HOST_KEY + '\\Sweep', '/v', 'Value', '/f'], 'code': 0},
        {'cmd': ['kxreg', 'delete', HOST_KEY + '\\Sweep', '/f'], 'code': 0},
    ]},
    {'name': 'kxdriver', 'program': 'kxdriver', 'setup': SEED, 'steps': [
        {'cmd': ['kxdriver', 'show'], 'code': 0},
        {'cmd': ['kxdriver', 'event', '3'], 'code': None},
    ]},
    {'name': 'kxdevices', 'program': 'kxdevices', 'setup': CLEANUP_SETUP, 'steps': [
        {'cmd': ['kxdevices', 'show'], 'code': 0},
    ]},
    {'name': 'kxdesktop', 'program': 'kxdesktop', 'setup': SEED, 'steps': [
        {'cmd': ['kxdesktop', 'list'], 'code': 0},
        {'cmd': ['kxdesktop', 'broadcast', '0x0219', '0x8000'], 'code': 0},
        {'cmd': ['kxdesktop', 'power-setting', '{5D3E9A59-E9D5-4B00-A6BD-FF34FF516548}', '1'], 'code': 0},
    ]},
    {'name': 'kxtray', 'program': 'kxtray', 'setup': SEED, 'steps': [
        {'cmd': ['kxtray', 'show'], 'code': 0},
        {'cmd': ['kxtray', 'toasts'], 'code': 0},
    ]},
    {'name': 'kxvexo', 'program': 'kxvexo', 'setup': SEED, 'steps': [
        {'cmd': ['kxvexo', 'stall', 'on'], 'code': 0},
        {'cmd': ['kxvexo', 'show'], 'code': 0},
        {'cmd': ['kxvexo', 'reset'], 'code': 0},
        {'cmd': ['kxvexo', 'journal', 'clear'], 'code': 0},
    ]},
    {'name': 'kxboot', 'program': 'kxboot', 'setup': SEED + [
        {'cmd': ['kxreg', 'add', 'HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce', '/v', 'Sweep',
                 '/d', '{bin}/kxreg query HKCU', '/f']}], 'steps': [
        {'cmd': ['kxboot'], 'code': 0},
    ]},
]
