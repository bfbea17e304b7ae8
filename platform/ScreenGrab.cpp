#include "platform/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace Platform {

namespace {

// Xlib's default error handler ends the process: while the reader asks
// something the server may refuse, errors are only noted. The handler is the
// process's, and other threads (Mesa's GL on Qt Quick's render thread) set
// theirs too: only errors of the reader's own connection are noted, any other
// goes to the handler that was installed before.
using ScreenGrabXErrorHandler = int (*)(Display*, XErrorEvent*);
std::atomic<Display*> screenGrabDisplay{nullptr};
std::atomic<bool> screenGrabXError{false};
std::atomic<ScreenGrabXErrorHandler> screenGrabPreviousHandler{nullptr};

int NoteScreenGrabXError(Display* display, XErrorEvent* event)
{
    if (display && display == screenGrabDisplay.load()) {
        screenGrabXError = true;
        return 0;
    }
    // A handler that forwards to the one it replaced, set while ours was
    // installed, would hand the error back here: it stops at the second visit.
    thread_local bool forwarding = false;
    const ScreenGrabXErrorHandler previous = screenGrabPreviousHandler.load();
    if (!previous || forwarding)
        return 0;
    forwarding = true;
    const int result = previous(display, event);
    forwarding = false;
    return result;
}

class ScreenGrabErrorTrap {
public:
    explicit ScreenGrabErrorTrap(Display* display) : display_(display)
    {
        XSync(display_, False);
        screenGrabDisplay = display_;
        screenGrabXError = false;
        previous_ = XSetErrorHandler(&NoteScreenGrabXError);
        // Ours may still be installed from an earlier trap (another thread
        // kept it as its own previous handler): the one it forwards to stays.
        if (previous_ != &NoteScreenGrabXError)
            screenGrabPreviousHandler = previous_;
    }
    ~ScreenGrabErrorTrap()
    {
        XSync(display_, False);
        if (previous_ == &NoteScreenGrabXError)
            return;
        // Xlib cannot be asked which handler is installed without setting
        // one: one set by another thread since the trap began is put back.
        const ScreenGrabXErrorHandler current = XSetErrorHandler(previous_);
        if (current != &NoteScreenGrabXError)
            XSetErrorHandler(current);
    }
    // Whether the server refused anything since the trap was set.
    bool Failed()
    {
        XSync(display_, False);
        return screenGrabXError;
    }

private:
    Display* display_;
    ScreenGrabXErrorHandler previous_ = nullptr;
};

// The largest side of a grab: X's screens end well before it.
constexpr int kScreenGrabMaxSide = 16384;

// The connection, and a shared image of the last size asked for.
class ScreenReader {
public:
    ~ScreenReader()
    {
        ReleaseImage();
        if (display_)
            XCloseDisplay(display_);
    }

    QImage Grab(int x, int y, int width, int height)
    {
        if (width <= 0 || height <= 0)
            return QImage();
        // The area comes from the driver's account of the displays: one past
        // any screen X can have is refused before its buffer is allocated.
        if (width > kScreenGrabMaxSide || height > kScreenGrabMaxSide) {
            static std::atomic<bool> logged{false};
            if (!logged.exchange(true))
                qWarning("Screen grab of %d x %d refused: larger than %d x %d", width, height, kScreenGrabMaxSide,
                         kScreenGrabMaxSide);
            return QImage();
        }
        if (!Connect())
            return QImage();
        // The last grab's memory is reused once its caller has let it go: a
        // new one of a whole surface costs more in page faults than the grab.
        if (buffer_.size() != QSize(width, height))
            buffer_ = QImage(width, height, QImage::Format_RGB32);
        if (buffer_.isNull())
            return QImage();
        QImage& result = buffer_;
        long screenWidth = 0;
        long screenHeight = 0;
        ScreenSize(&screenWidth, &screenHeight);
        // Only the part on the screen is read: X refuses a rectangle that leaves the root window.
        const long left = std::max<long>(x, 0);
        const long top = std::max<long>(y, 0);
        const long right = std::min<long>(static_cast<long>(x) + width, screenWidth);
        const long bottom = std::min<long>(static_cast<long>(y) + height, screenHeight);
        // Black wherever nothing is copied: never the last grab's pixels.
        if (left >= right || top >= bottom) {
            result.fill(Qt::black);
            return result;
        }
        const int w = static_cast<int>(right - left);
        const int h = static_cast<int>(bottom - top);
        XImage* image = nullptr;
        bool owned = false;
        {
            ScreenGrabErrorTrap trap(display_);
            if (shm_ && Prepare(w, h) &&
                XShmGetImage(display_, root_, image_, static_cast<int>(left), static_cast<int>(top), AllPlanes) &&
                !trap.Failed())
                image = image_;
        }
        if (!image) {
            ScreenGrabErrorTrap trap(display_);
            image = XGetImage(display_, root_, static_cast<int>(left), static_cast<int>(top), w, h, AllPlanes,
                              ZPixmap);
            if (image && trap.Failed()) {
                XDestroyImage(image);
                image = nullptr;
            }
            owned = true;
        }
        if (!image || image->bits_per_pixel != 32) {
            if (image && owned)
                XDestroyImage(image);
            result.fill(Qt::black);
            return result;
        }
        if (left != x || top != y || right - left != width || bottom - top != height)
            result.fill(Qt::black);
        {
            const int dx = static_cast<int>(left - x);
            const int dy = static_cast<int>(top - y);
            uchar* target = result.bits(); // a copy only while the last grab is still held
            const qsizetype stride = result.bytesPerLine();
            for (int row = 0; row < h; ++row)
                std::memcpy(target + (row + dy) * stride + dx * 4,
                            image->data + static_cast<qsizetype>(row) * image->bytes_per_line,
                            static_cast<std::size_t>(w) * 4);
        }
        if (owned)
            XDestroyImage(image);
        return result;
    }

    QImage GrabShrunk(int x, int y, int width, int height, QSize size)
    {
        if (width <= 0 || height <= 0 || size.isEmpty())
            return QImage();
        if (width > kScreenGrabMaxSide || height > kScreenGrabMaxSide)
            return Grab(x, y, width, height); // refused there, with its log line
        size = size.boundedTo(QSize(width, height));
        if (size == QSize(width, height))
            return Grab(x, y, width, height);
        if (!Connect())
            return QImage();
        QImage result(size, QImage::Format_RGB32);
        if (result.isNull())
            return QImage();
        result.fill(Qt::black);
        long screenWidth = 0;
        long screenHeight = 0;
        ScreenSize(&screenWidth, &screenHeight);
        const long left = std::max<long>(x, 0);
        const long right = std::min<long>(static_cast<long>(x) + width, screenWidth);
        if (left >= right)
            return result;
        const int rowWidth = static_cast<int>(right - left);
        // The screen's column of each of the result's (the middle of its
        // share of the rectangle), -1 off the screen.
        std::vector<int> columns(static_cast<std::size_t>(size.width()));
        for (int c = 0; c < size.width(); ++c) {
            const long sx = x + (static_cast<long>(c) * width + width / 2) / size.width();
            columns[static_cast<std::size_t>(c)] = sx >= left && sx < right ? static_cast<int>(sx - left) : -1;
        }
        // A row of the screen into the result's row r; false when the server
        // refused it.
        auto copyRow = [&](int r, const XImage* row) {
            auto* target = reinterpret_cast<QRgb*>(result.scanLine(r));
            const auto* source = reinterpret_cast<const std::uint32_t*>(row->data);
            for (int c = 0; c < size.width(); ++c)
                if (const int column = columns[static_cast<std::size_t>(c)]; column >= 0)
                    target[c] = 0xff000000u | source[column];
        };
        auto readRows = [&](bool shared) {
            ScreenGrabErrorTrap trap(display_);
            if (shared && !Prepare(rowWidth, 1))
                return false;
            for (int r = 0; r < size.height(); ++r) {
                const long sy = y + (static_cast<long>(r) * height + height / 2) / size.height();
                if (sy < 0 || sy >= screenHeight)
                    continue;
                if (shared) {
                    if (!XShmGetImage(display_, root_, image_, static_cast<int>(left), static_cast<int>(sy), AllPlanes) ||
                        image_->bits_per_pixel != 32)
                        return false;
                    copyRow(r, image_);
                    continue;
                }
                XImage* row =
                    XGetImage(display_, root_, static_cast<int>(left), static_cast<int>(sy), rowWidth, 1, AllPlanes, ZPixmap);
                if (!row)
                    return false;
                const bool usable = row->bits_per_pixel == 32;
                if (usable)
                    copyRow(r, row);
                XDestroyImage(row);
                if (!usable)
                    return false;
            }
            return !trap.Failed();
        };
        if (!(shm_ && readRows(true)) && !readRows(false))
            result.fill(Qt::black);
        return result;
    }

    // Drops the buffer and the shared image; the connection stays. Images
    // handed out keep their own reference to the pixels they show.
    // The connection goes too: kept while nothing grabs, it would outlive the
    // user interface and its X server, and the next grab, or the process's
    // end, would find it broken (Xlib then ends the process). The next grab
    // connects anew, to the display of that time.
    void Release()
    {
        buffer_ = QImage();
        if (display_) {
            ReleaseImage();
            Display* expected = display_;
            screenGrabDisplay.compare_exchange_strong(expected, nullptr);
            XCloseDisplay(display_);
            display_ = nullptr;
            root_ = 0;
            shm_ = false;
        }
        tried_ = false;
    }

private:
    // The screen's size as it is now: it may change between grabs. 0 x 0
    // when the server does not say.
    void ScreenSize(long* width, long* height)
    {
        *width = *height = 0;
        ScreenGrabErrorTrap trap(display_);
        Window rootOfRoot = 0;
        int rootX = 0;
        int rootY = 0;
        unsigned rootWidth = 0;
        unsigned rootHeight = 0;
        unsigned border = 0;
        unsigned depth = 0;
        if (XGetGeometry(display_, root_, &rootOfRoot, &rootX, &rootY, &rootWidth, &rootHeight, &border, &depth) &&
            !trap.Failed()) {
            *width = rootWidth;
            *height = rootHeight;
        }
    }

    bool Connect()
    {
        if (display_)
            return true;
        if (tried_)
            return false;
        tried_ = true;
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            return false;
        root_ = DefaultRootWindow(display_);
        shm_ = XShmQueryExtension(display_) && DefaultDepth(display_, DefaultScreen(display_)) == 24;
        return true;
    }

    // A shared image of exactly this size.
    bool Prepare(int width, int height)
    {
        if (image_ && image_->width == width && image_->height == height)
            return true;
        ReleaseImage();
        image_ = XShmCreateImage(display_, DefaultVisual(display_, DefaultScreen(display_)), 24, ZPixmap, nullptr,
                                 &segment_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!image_)
            return false;
        const long bytes = static_cast<long>(image_->bytes_per_line) * image_->height;
        segment_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(bytes), IPC_CREAT | 0600);
        if (segment_.shmid < 0) {
            XDestroyImage(image_);
            image_ = nullptr;
            return false;
        }
        segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
        // Marked for removal at once: it goes with the last detach, even after a crash.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        if (segment_.shmaddr == reinterpret_cast<char*>(-1)) {
            segment_.shmaddr = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
            return false;
        }
        image_->data = segment_.shmaddr;
        segment_.readOnly = False;
        bool refused = false;
        {
            ScreenGrabErrorTrap trap(display_);
            refused = !XShmAttach(display_, &segment_) || trap.Failed();
        }
        if (refused) {
            // The server cannot share memory with this process: plain reads from now on.
            ReleaseImage();
            shm_ = false;
            return false;
        }
        attached_ = true;
        return true;
    }

    void ReleaseImage()
    {
        if (!image_)
            return;
        if (attached_) {
            XShmDetach(display_, &segment_);
            XSync(display_, False);
            attached_ = false;
        }
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
        if (segment_.shmaddr)
            shmdt(segment_.shmaddr);
        segment_ = XShmSegmentInfo{};
    }

    Display* display_ = nullptr;
    bool tried_ = false;
    Window root_ = 0;
    bool shm_ = false;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
    QImage buffer_;
};

} // namespace

namespace {

std::mutex& ScreenReaderLock()
{
    static std::mutex lock;
    return lock;
}

ScreenReader& TheScreenReader()
{
    static ScreenReader reader;
    return reader;
}

} // namespace

QImage GrabScreenArea(int x, int y, int width, int height)
{
    std::lock_guard guard(ScreenReaderLock());
    return TheScreenReader().Grab(x, y, width, height);
}

QImage GrabScreenArea(int x, int y, int width, int height, QSize size)
{
    std::lock_guard guard(ScreenReaderLock());
    return TheScreenReader().GrabShrunk(x, y, width, height, size);
}

void ReleaseScreenGrab()
{
    std::lock_guard guard(ScreenReaderLock());
    TheScreenReader().Release();
}

} // namespace Platform
