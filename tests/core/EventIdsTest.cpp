/*
 * Pins the numeric values of the event ids, the table that gives some of them a name for tracing,
 * the call shape of an event handler, and the parsing of the data block that switches the log on.
 * The parsing tests build their blocks byte by byte with RecordBlock and pass them to
 * ParseLogEnableRecord, which yields a record or nothing. One test carries the parsed record on
 * into Log::Open to see what its component list does there.
 */
#include "core/base/EventIds.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

TEST(EventIds, ValuesOfTheTable)
{
    const struct {
        std::uint32_t id;
        std::uint32_t value;
    } cases[] = {
        {WMKX_SHOW, 0x8001},
        {WMKX_LOG_ENABLE, 0x8007},
        {KX_EVENT_RESTORE_FACTORY_DEFAULTS, 0x8009},
        {WMKX_TD_RESTART_UI, 0x800A},
        {KX_EVENT_GD_GAMMARAMP, 0x8065},
        {KX_EVENT_GD_HOTPLUG, 0x806A},
        {KX_EVENT_GD_MULTIGPU, 0x806B},
        {KX_EVENT_GD_GLSYNC, 0x806D},
        {KX_EVENT_GD_QUERYVIDEOVALUES, 0x806F},
        {KX_EVENT_GD_QORRSTART, 0x8071},
        {KX_EVENT_REGISTRATION_CHANGED, 0x8073},
        {KX_EVENT_TRAY_ICON_SWITCH, 0x8079},
        {KX_EVENT_NOTIFICATION_RUNTIME_VALUE_CHANGED, 0x8080},
        {WM_DISPLAYCHANGE_GROUPED, 0x8081},
        {KX_EVENT_LAUNCHER_SECTION, 0x8082},
        {KX_EVENT_GAMES_LIST_CHANGED, 0x8083},
        {KX_EVENT_DRIVER_UPDATE, 0x8127},
        {KX_EVENT_TIMER_BASE, 0x812C},
        {KX_EVENT_REG_BASE, 0x8190},
        {KX_EVENT_ULVEK_PAUSE, 0x8484},
        {KX_EVENT_ULVEK_EVENTID, 0x8486},
        {WM_SYSTEM_TRAY_MSG, 0x4C8},
        {KX_DRIVER_NOTIFICATION_MESSAGE, 1028},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.id, c.value);
    // The two id pools lie back to back.
    EXPECT_EQ(KX_EVENT_TIMER_BASE + KX_EVENT_POOL_SIZE, KX_EVENT_REG_BASE);
    // The last id of the second pool. With 0x812C + size = 0x8190 the pool size is 0x64, or 100,
    // and 0x8190 + 0x64 - 1 is 0x81F3.
    EXPECT_EQ(KX_EVENT_REG_BASE + KX_EVENT_POOL_SIZE - 1, 0x81F3u);
}

TEST(EventIds, TraceNamesHoldFortyFiveDistinctIdsInLoadOrder)
{
    // Guards the fixed positions below, the highest of which is 43, against a shorter table.
    ASSERT_EQ(EventTraceNames.size(), 45u);
    EXPECT_STREQ(EventTraceNames.front().name, "WMKX_SHOW");
    EXPECT_STREQ(EventTraceNames[8].name, "KX_EVENT_GD_GAMMARAMP");
    EXPECT_STREQ(EventTraceNames[21].name, "KX_EVENT_TIMER_BASE");
    EXPECT_STREQ(EventTraceNames[26].name, "WM_DEVICECHANGE");
    EXPECT_EQ(EventTraceNames[26].id, 0x219u);
    EXPECT_EQ(EventTraceNames[27].id, 0x7Eu);
    EXPECT_STREQ(EventTraceNames[43].name, "WM_WTSSESSION_CHANGE");
    EXPECT_EQ(EventTraceNames[43].id, 0x2B1u);
    EXPECT_STREQ(EventTraceNames.back().name, "WMKX_TD_RESTART_UI");

    std::set<std::uint32_t> ids;
    for (const auto& entry : EventTraceNames) {
        ids.insert(entry.id);
        // Looks each id up again. If two entries shared an id, one lookup could return the wrong
        // name, and the set of ids would end up smaller than the table.
        EXPECT_STREQ(FindEventTraceName(entry.id), entry.name);
    }
    EXPECT_EQ(ids.size(), 45u);
}

TEST(EventIds, IdsWithoutANameAreNotInTheTraceTable)
{
    // Includes the id right after KX_EVENT_TIMER_BASE: the base has a name, but this id from its
    // pool has none. A missing name is reported as null, so callers must check before printing it.
    for (std::uint32_t id : {Platform::WM_CREATE, Platform::WM_COPYDATA, KX_EVENT_RESTORE_FACTORY_DEFAULTS,
                             KX_EVENT_TRAY_ICON_SWITCH, KX_EVENT_LAUNCHER_SECTION, KX_EVENT_GAMES_LIST_CHANGED,
                             KX_DRIVER_NOTIFICATION_MESSAGE, KX_EVENT_TIMER_BASE + 1, 0x806Eu})
        EXPECT_EQ(FindEventTraceName(id), nullptr) << std::hex << id;
}

// Combines two fields of the arguments, so the result shows that both arrived. The context must
// point to an int.
int OrTwo(const EventArgs* args)
{
    return static_cast<int>(args->lParam) | *static_cast<int*>(args->context);
}

TEST(EventIds, HandlersReadTheirArguments)
{
    int context = 2;
    const EventArgs args{WMKX_SHOW, 12, 13, &context};
    EventHandler handler = &OrTwo;
    // 13 | 2 is 15, while reading the 12 by mistake would give 14.
    EXPECT_EQ(handler(&args), 15);
}

// The data block of WMKX_LOG_ENABLE: 50 little-endian 32-bit integers.
std::vector<unsigned char> RecordBlock(std::int32_t minPriority, std::int32_t destination,
                                       const std::vector<std::int32_t>& ids, std::size_t size = 200)
{
    // Starts from zeros, so list entries that are not given read as component id 0, not as an end
    // of the list.
    std::vector<unsigned char> block(size, 0);
    std::vector<std::int32_t> values{minPriority, destination};
    values.insert(values.end(), ids.begin(), ids.end());
    // Writes only integers that fit whole into the block: a size of 4 takes just minPriority, and
    // a size of 0 takes nothing. Shifting the unsigned value gives the same byte order on any host
    // and turns -1 into four 0xFF bytes.
    for (std::size_t i = 0; i < values.size() && 4 * i + 3 < size; ++i)
        for (std::size_t b = 0; b < 4; ++b)
            block[4 * i + b] = static_cast<unsigned char>(static_cast<std::uint32_t>(values[i]) >> (8 * b));
    return block;
}

TEST(LogEnableRecord, FieldsAreReadFromTheBlock)
{
    const auto block = RecordBlock(2, 1, {30, 31, -1, 48, 7});
    const auto record = ParseLogEnableRecord(block.data(), block.size());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->minPriority, 2);
    EXPECT_EQ(record->destination, 1);
    EXPECT_EQ(record->componentIds[2], -1);
    // The 48 ends the list and is not part of it, so the 7 behind it is dropped. The -1 is kept as
    // an ordinary entry, which means the parser does not filter invalid ids.
    EXPECT_EQ(record->ComponentIdList(), (std::vector<int>{30, 31, -1}));
}

TEST(LogEnableRecord, AllFortyEightEntriesCountWhenNoneEndsTheList)
{
    std::vector<std::int32_t> ids(48, 5);
    // The block has room for 48 ids after its two leading integers, 2 + 48 = 50. The different
    // last value shows that the final slot is read and that reading stops there without an end
    // mark.
    ids[47] = 47;
    const auto block = RecordBlock(0, 0, ids);
    const auto record = ParseLogEnableRecord(block.data(), block.size());
    ASSERT_TRUE(record);
    const auto list = record->ComponentIdList();
    ASSERT_EQ(list.size(), 48u);
    EXPECT_EQ(list.back(), 47);
}

TEST(LogEnableRecord, ListStartingWithFortyEightOpensTheLogForNoComponent)
{
    KxTest::DebugOutputCapture output;
    const auto block = RecordBlock(0, 1, {48, 5, 6});
    const auto record = ParseLogEnableRecord(block.data(), block.size());
    ASSERT_TRUE(record);
    // An empty list must mean no component at all, not every component. With it even an error for
    // component 0 is refused below, although the log is open.
    EXPECT_TRUE(record->ComponentIdList().empty());
    ASSERT_TRUE(Log::Open(record->minPriority, record->destination, Log::ComponentSet(record->ComponentIdList())));
    EXPECT_FALSE(Log::DebugF(5, "no component is on"));
    EXPECT_FALSE(Log::ErrorF(0, "no component is on"));
    // The log is closed again so that later tests do not find it open with this filter.
    Log::Close();
    EXPECT_TRUE(output.Texts().empty());
}

TEST(LogEnableRecord, BlocksOfAnotherSizeAreRejectedWithALogLine)
{
    KxTest::CapturedLog log;
    // The size must match exactly: one byte less, one byte more and a doubled block are all
    // refused, so a longer block is not cut down to its first 200 bytes.
    for (std::size_t size : {0u, 4u, 199u, 201u, 400u}) {
        const auto block = RecordBlock(0, 0, {}, size);
        EXPECT_FALSE(ParseLogEnableRecord(block.data(), block.size())) << size;
    }
    // A null pointer is refused even with the right size.
    EXPECT_FALSE(ParseLogEnableRecord(nullptr, 200));
    const auto texts = log.Texts();
    // Each refusal logs one line, five for the sizes and one for null. Index 2 belongs to the
    // third size, 199.
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_TRUE(texts[2].ends_with("\tERROR\tlog_component\tLog enable record rejected: 199 bytes instead of 200\n"))
        << texts[2];
}

} // namespace
