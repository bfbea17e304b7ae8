// The encode library's binding against a fake library (FakeEncoderLibrary.cpp)
// whose builds lack chosen ordinals: what the binding refuses before the
// library sees it, a library that cannot be loaded or lacks entry points,
// results passed through, and a query answering more outputs than wanted.
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/TempMachine.h"
#include "wireless/stream/EncoderLibraryBinding.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

namespace {

// Length of the frames and outputs arrays in Records as well as the count a query asks for by
// default. A case may lower outputsWanted but must not raise it above this, or the binding would
// read past the arrays.
constexpr std::uint32_t kWanted = 8;

// Value-initialises a record and stamps it with its own size. The binding answers DEM_ERR_BAD_SIZE
// when that field is wrong, so a record built any other way would fail before the point under
// test.
template <class R>
R Sized()
{
    R record{};
    record.size = sizeof record;
    return record;
}

// Well-formed records of every call; a case spoils one of them.
struct Records {
    // Links the records to each other. DEM_CONFIG is marked by a version instead of a size, and
    // the get and set records share the one configuration, so spoiling its version affects both
    // calls.
    Records()
    {
        config.version = DEM_CONFIG_VERSION;
        getOut.config = &config;
        setIn.config = &config;
        queryIn.outputsWanted = kWanted;
        queryOut.outputs = outputs;
        for (std::uint32_t i = 0; i < kWanted; ++i) {
            frames[i] = Sized<DEMFrameInfo>();
            outputs[i] = Sized<DEMOutputDescriptor>();
            // The flag declares that frame information is attached. Descriptor i points to frame
            // i, so a case can spoil one frame and know which descriptor carries it.
            outputs[i].flags = DEM_OUTPUT_FLAG_FRAME_INFO;
            outputs[i].frameInfo = &frames[i];
        }
    }
    // A copy would keep pointers into the source's config, outputs and frames, so spoiling the
    // copy would change the wrong object.
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;

    DEMCreateIn createIn = Sized<DEMCreateIn>();
    DEMCreateOut createOut = Sized<DEMCreateOut>();
    DEMDestroyIn destroyIn = Sized<DEMDestroyIn>();
    DEMDestroyOut destroyOut = Sized<DEMDestroyOut>();
    DEM_CONFIG config{};
    DEMGetConfigIn getIn = Sized<DEMGetConfigIn>();
    DEMGetConfigOut getOut = Sized<DEMGetConfigOut>();
    DEMSetConfigIn setIn = Sized<DEMSetConfigIn>();
    DEMSetConfigOut setOut = Sized<DEMSetConfigOut>();
    DEMStartEncodeIn startIn = Sized<DEMStartEncodeIn>();
    DEMStartEncodeOut startOut = Sized<DEMStartEncodeOut>();
    DEMStopEncodeIn stopIn = Sized<DEMStopEncodeIn>();
    DEMStopEncodeOut stopOut = Sized<DEMStopEncodeOut>();
    // Left without an initialiser here because the constructor's loop fills every element of both
    // arrays.
    DEMFrameInfo frames[kWanted];
    DEMOutputDescriptor outputs[kWanted];
    DEMQueryOutputsIn queryIn = Sized<DEMQueryOutputsIn>();
    DEMQueryOutputsOut queryOut = Sized<DEMQueryOutputsOut>();
    DEMReclaimOutputResourceIn reclaimIn = Sized<DEMReclaimOutputResourceIn>();
    DEMReclaimOutputResourceOut reclaimOut = Sized<DEMReclaimOutputResourceOut>();
};

enum class Call { Create, Destroy, GetConfig, SetConfig, Start, Stop, Query, Reclaim };
// Holds each enumerator once. A new call must be added here too, since the tests loop over this
// array and take the expected number of library calls from its length.
constexpr Call kCalls[] = {Call::Create, Call::Destroy, Call::GetConfig, Call::SetConfig,
                           Call::Start,  Call::Stop,    Call::Query,     Call::Reclaim};

// Maps a case's Call value to the binding's method with the matching pair of records, so that one
// loop can drive all eight calls.
DEMStatus RunCall(EncoderLibraryBinding& binding, Call call, Records& r)
{
    // The address of the records serves as the session: a non-null handle that did not come from
    // DEMCreate.
    DEMHandle session = &r;
    switch (call) {
    case Call::Create:
        return binding.DEMCreate(&r.createIn, &r.createOut);
    case Call::Destroy:
        return binding.DEMDestroy(&r.destroyIn, &r.destroyOut);
    case Call::GetConfig:
        return binding.DEMGetConfig(session, &r.getIn, &r.getOut);
    case Call::SetConfig:
        return binding.DEMSetConfig(session, &r.setIn, &r.setOut);
    case Call::Start:
        return binding.DEMStartEncode(session, &r.startIn, &r.startOut);
    case Call::Stop:
        return binding.DEMStopEncode(session, &r.stopIn, &r.stopOut);
    case Call::Query:
        return binding.DEMQueryOutputs(session, &r.queryIn, &r.queryOut);
    case Call::Reclaim:
        return binding.DEMReclaimOutputResource(session, &r.reclaimIn, &r.reclaimOut);
    }
    // Reached only by a value outside the enumeration; every enumerator returns from the switch.
    return DEM_OK;
}

// The fake's own control, reached through the instance the binding loaded.
class FakeLibrary {
public:
    // Loads by the same name as the binding. Both must end up with one instance, or Answer would
    // steer and Calls would count in a library the binding does not use.
    explicit FakeLibrary(const std::string& name) : library_(Platform::LoadDriverLibrary(name)) {}
    ~FakeLibrary() { Platform::FreeDriverLibrary(library_); }
    // Each object frees its handle once; a copy would free it a second time.
    FakeLibrary(const FakeLibrary&) = delete;
    FakeLibrary& operator=(const FakeLibrary&) = delete;

    // Sets the status that later calls return and the number of outputs a query reports. The
    // function is looked up by name, so the cast's signature has to match the fake's own.
    void Answer(DEMStatus result, std::uint32_t outputs)
    {
        reinterpret_cast<void (*)(DEMStatus, std::uint32_t)>(Platform::GetDriverProc(library_, "FakeDem_Answer"))(
            result, outputs);
    }
    // A running total that includes creates, so the tests compare it with an earlier reading and
    // not with zero.
    int Calls() { return reinterpret_cast<int (*)()>(Platform::GetDriverProc(library_, "FakeDem_Calls"))(); }

private:
    Platform::LibraryHandle library_;
};

TEST(EncoderBinding, RefusesBadRecordsBeforeTheLibrarySeesThem)
{
    KxTest::TempMachine machine;
    EncoderLibraryBinding binding("fake_vexo");
    FakeLibrary fake("fake_vexo");
    {
        // A successful create binds the library first. Without it, well-formed calls would answer
        // DEM_ERR_NOT_BOUND.
        Records r;
        ASSERT_EQ(binding.DEMCreate(&r.createIn, &r.createOut), DEM_OK);
    }
    // Read after the create, which reaches the library itself and would otherwise count against
    // the refused calls.
    const int callsBefore = fake.Calls();

    struct Case {
        const char* what;
        Call call;
        std::function<void(Records&)> spoil;
        DEMStatus expected;
    };
    // Each case spoils a single field, so the expected status has one cause. A wrong configuration
    // version is answered as a bad size. The query cases spoil descriptors 7 and 3 and frame 5 of
    // 8, which a check of the first element alone would miss.
    const Case cases[] = {
        {"create: in size", Call::Create, [](Records& r) { r.createIn.size = 0; }, DEM_ERR_BAD_SIZE},
        {"create: out size", Call::Create, [](Records& r) { r.createOut.size = 16; }, DEM_ERR_BAD_SIZE},
        {"destroy: in size", Call::Destroy, [](Records& r) { r.destroyIn.size = 16; }, DEM_ERR_BAD_SIZE},
        {"get: in size", Call::GetConfig, [](Records& r) { r.getIn.size = 100; }, DEM_ERR_BAD_SIZE},
        {"get: no configuration", Call::GetConfig, [](Records& r) { r.getOut.config = nullptr; },
         DEM_ERR_NULL_POINTER},
        {"get: configuration version", Call::GetConfig, [](Records& r) { r.config.version = 99; }, DEM_ERR_BAD_SIZE},
        {"set: no configuration", Call::SetConfig, [](Records& r) { r.setIn.config = nullptr; },
         DEM_ERR_NULL_POINTER},
        {"set: configuration version", Call::SetConfig, [](Records& r) { r.config.version = 0; }, DEM_ERR_BAD_SIZE},
        {"set: out size", Call::SetConfig, [](Records& r) { r.setOut.size = 24; }, DEM_ERR_BAD_SIZE},
        {"start: out size", Call::Start, [](Records& r) { r.startOut.size = 16; }, DEM_ERR_BAD_SIZE},
        {"stop: in size", Call::Stop, [](Records& r) { r.stopIn.size = 8; }, DEM_ERR_BAD_SIZE},
        {"query: in size", Call::Query, [](Records& r) { r.queryIn.size = 16; }, DEM_ERR_BAD_SIZE},
        {"query: no output array", Call::Query, [](Records& r) { r.queryOut.outputs = nullptr; },
         DEM_ERR_NULL_POINTER},
        {"query: last wanted descriptor's size", Call::Query, [](Records& r) { r.outputs[kWanted - 1].size = 72; },
         DEM_ERR_BAD_SIZE},
        {"query: frame information missing", Call::Query, [](Records& r) { r.outputs[3].frameInfo = nullptr; },
         DEM_ERR_NULL_POINTER},
        {"query: frame information size", Call::Query, [](Records& r) { r.frames[5].size = 12; }, DEM_ERR_BAD_SIZE},
        {"reclaim: in size", Call::Reclaim, [](Records& r) { r.reclaimIn.size = 8; }, DEM_ERR_BAD_SIZE},
    };
    for (const Case& c : cases) {
        // Fresh records for each case keep one case's damage out of the next.
        Records r;
        c.spoil(r);
        EXPECT_EQ(RunCall(binding, c.call, r), c.expected) << c.what;
    }
    EXPECT_EQ(fake.Calls(), callsBefore) << "a refused call reached the library";

    // Null records, one side at a time, for every call.
    DEMCreateOut createOut = Sized<DEMCreateOut>();
    EXPECT_EQ(binding.DEMCreate(nullptr, &createOut), DEM_ERR_NULL_POINTER);
    Records r;
    EXPECT_EQ(binding.DEMDestroy(&r.destroyIn, nullptr), DEM_ERR_NULL_POINTER);
    EXPECT_EQ(binding.DEMGetConfig(&r, nullptr, &r.getOut), DEM_ERR_NULL_POINTER);
    EXPECT_EQ(binding.DEMSetConfig(&r, &r.setIn, nullptr), DEM_ERR_NULL_POINTER);
    EXPECT_EQ(binding.DEMStartEncode(&r, nullptr, &r.startOut), DEM_ERR_NULL_POINTER);
    EXPECT_EQ(binding.DEMStopEncode(&r, &r.stopIn, nullptr), DEM_ERR_NULL_POINTER);
    EXPECT_EQ(binding.DEMQueryOutputs(&r, nullptr, &r.queryOut), DEM_ERR_NULL_POINTER);
    EXPECT_EQ(binding.DEMReclaimOutputResource(&r, &r.reclaimIn, nullptr), DEM_ERR_NULL_POINTER);
    EXPECT_EQ(fake.Calls(), callsBefore);

    // Descriptors past the wanted ones are not looked at.
    r.queryIn.outputsWanted = 2;
    // With 2 wanted, only descriptors 0 and 1 count. The zero size at index 2 would give
    // DEM_ERR_BAD_SIZE if the check ran over the whole array.
    r.outputs[2].size = 0;
    EXPECT_EQ(binding.DEMQueryOutputs(&r, &r.queryIn, &r.queryOut), DEM_OK);
    // The count rises by one here, which also shows that the unchanged counts above were not due
    // to a counter that stands still.
    EXPECT_EQ(fake.Calls(), callsBefore + 1);
}

TEST(EncoderBinding, PassesTheLibrarysResultsThrough)
{
    KxTest::TempMachine machine;
    EncoderLibraryBinding binding("fake_vexo");
    FakeLibrary fake("fake_vexo");
    Records r;
    ASSERT_EQ(binding.DEMCreate(&r.createIn, &r.createOut), DEM_OK);
    EXPECT_EQ(r.createOut.interfaceVersion, DEM_INTERFACE_VERSION) << "the version the binding was built for";
    EXPECT_NE(r.createOut.session, nullptr);

    constexpr DEMStatus kLibraryError = 0x8000100A;
    // Zero outputs stay within the 8 wanted, so the query has no excess to report and the
    // library's error must come back as it is.
    fake.Answer(kLibraryError, 0);
    const int callsBefore = fake.Calls();
    // Destroy runs second in this order, and the six calls after it must still reach the library:
    // a destroy that the library failed leaves the binding usable.
    for (Call call : kCalls)
        EXPECT_EQ(RunCall(binding, call, r), kLibraryError) << static_cast<int>(call);
    EXPECT_EQ(fake.Calls(), callsBefore + static_cast<int>(std::size(kCalls)));
}

TEST(EncoderBinding, AQueryAnsweringMoreOutputsThanWantedFails)
{
    KxTest::TempMachine machine;
    KxTest::DebugOutputCapture log;
    EncoderLibraryBinding binding("fake_vexo");
    FakeLibrary fake("fake_vexo");
    Records r;
    ASSERT_EQ(binding.DEMCreate(&r.createIn, &r.createOut), DEM_OK);

    struct Case {
        std::uint32_t wanted;
        std::uint32_t returned;
        DEMStatus expected;
        std::uint32_t count;
    };
    // 8 of 8 is the boundary and 9 the first excess. 0xFFFFFFFF would pass as -1 in a signed
    // comparison. 4 against 3 shows that the limit is the wanted count and not the array's length
    // of 8. On an excess the count becomes 0, so a caller looping over it touches no descriptor.
    const Case cases[] = {
        {8, 8, DEM_OK, 8},
        {8, 9, DEM_ERR_OUTPUT_COUNT, 0},
        {8, 0xFFFFFFFF, DEM_ERR_OUTPUT_COUNT, 0},
        {3, 4, DEM_ERR_OUTPUT_COUNT, 0},
        {0, 0, DEM_OK, 0},
    };
    for (const Case& c : cases) {
        fake.Answer(DEM_OK, c.returned);
        // The records are shared between cases: the first leaves outputsReturned at 8, so the 0
        // expected from the second must be written by the failing call.
        r.queryIn.outputsWanted = c.wanted;
        EXPECT_EQ(binding.DEMQueryOutputs(&r, &r.queryIn, &r.queryOut), c.expected) << c.returned;
        EXPECT_EQ(r.queryOut.outputsReturned, c.count) << c.returned;
    }
    int logged = 0;
    for (const std::string& text : log.Texts())
        logged += text.find("EncoderLibraryBinding::DEMQueryOutputs() the library returned 9 outputs, 8 wanted") !=
                  std::string::npos;
    // Only the case of 9 returned for 8 wanted fits the text, so one match means that the excess
    // is logged once, with its own numbers.
    EXPECT_EQ(logged, 1);
}

TEST(EncoderBinding, ALibraryThatIsMissingOrLacksEntryPoints)
{
    KxTest::TempMachine machine;
    // These records stay well formed throughout, so each error below comes from the state of a
    // binding and not from its input.
    Records r;

    // Nothing to load: only DEMCreate loads; the other calls are not bound.
    EncoderLibraryBinding missing("no_such_vexo");
    EXPECT_EQ(missing.DEMCreate(&r.createIn, &r.createOut), DEM_ERR_LOAD_FAILED);
    for (Call call : kCalls) {
        if (call == Call::Create)
            continue;
        EXPECT_EQ(RunCall(missing, call, r), DEM_ERR_NOT_BOUND) << static_cast<int>(call);
    }

    // Without ordinal 1300 the library does not count as bound.
    EncoderLibraryBinding withoutCreate("fake_vexo_no1300");
    // The library file is there but cannot be bound, hence a different status from the load
    // failure above. The query is then refused as well, so a failed create leaves no partly usable
    // binding.
    EXPECT_EQ(withoutCreate.DEMCreate(&r.createIn, &r.createOut), DEM_ERR_NOT_BOUND);
    EXPECT_EQ(withoutCreate.DEMQueryOutputs(&r, &r.queryIn, &r.queryOut), DEM_ERR_NOT_BOUND);

    // Without the query, the rest works.
    EncoderLibraryBinding withoutQuery("fake_vexo_no1307");
    // A missing query entry point does not fail the create; it shows only when the query itself is
    // called.
    ASSERT_EQ(withoutQuery.DEMCreate(&r.createIn, &r.createOut), DEM_OK);
    EXPECT_EQ(withoutQuery.DEMQueryOutputs(&r, &r.queryIn, &r.queryOut), DEM_ERR_NOT_BOUND);
    EXPECT_EQ(withoutQuery.DEMReclaimOutputResource(&r, &r.reclaimIn, &r.reclaimOut), DEM_OK);
    EXPECT_EQ(withoutQuery.Load(), DEM_OK) << "bound once, loaded once";
}

} // namespace
