// Scenario control and the call journal, driven through the C interface
// exactly as a test program or a ctypes user drives them.
#include <gtest/gtest.h>

#include <climits>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Simulator.h"
#include "Tarn/System.h"

namespace {

// Maps a null text to a visible marker, so a null result can be compared as a string without being
// dereferenced.
std::string str(const char* text) { return text ? text : "<null>"; }

// Two calls. The first, with no buffer, only asks for the length, and a negative length means no
// such entry. The second copies into length + 1 bytes so the terminator fits; the resize then
// drops the terminator. For example, a 60-character entry is copied into 61 bytes and trimmed back
// to 60.
std::string journal_entry(int index) {
    const int length = tarnsim_journal_entry(index, nullptr, 0);
    if (length < 0) return "<no entry>";
    std::string entry(static_cast<std::size_t>(length) + 1, '\0');
    tarnsim_journal_entry(index, &entry[0], length + 1);
    entry.resize(static_cast<std::size_t>(length));
    return entry;
}

// The digits after "thread": in a journal entry, or "" when there are none.
std::string thread_field(const std::string& entry) {
    // The key includes the colon and space. For an entry containing "thread": 1234, the substring
    // runs from the digit 1 up to the first non-digit, giving "1234".
    const std::string key = "\"thread\": ";
    const std::size_t at = entry.find(key);
    if (at == std::string::npos) return "";
    const std::size_t from = at + key.size();
    return entry.substr(from, entry.find_first_not_of("0123456789", from) - from);
}

// The journal size is re-read on every loop iteration and entries are fetched by index.
std::vector<std::string> journal() {
    std::vector<std::string> entries;
    for (int i = 0; i < tarnsim_journal_size(); ++i) entries.push_back(journal_entry(i));
    return entries;
}

// Both reset and shutdown run before and after each test, so rules, journal contents and the
// initialised state cannot carry from one test into the next.
class Scenario : public ::testing::Test {
protected:
    void SetUp() override {
        tarnsim_reset();
        Tarn::SystemShutdown();
    }
    void TearDown() override {
        tarnsim_reset();
        Tarn::SystemShutdown();
    }
};

TEST_F(Scenario, SetRuleRefusesUnknownOperationsAndActions) {
    struct Case {
        const char* operation;
        int action;
    };
    // Names must match exactly: case, a trailing space or a namespace prefix all make them
    // unknown. X1 and X2 members are only accepted for the family that has them. Actions must lie
    // in the range ending at TARNSIM_OVERRIDE_COUNT.
    const Case refused[] = {
        {nullptr, TARNSIM_FAIL},
        {"", TARNSIM_FAIL},
        {"NoSuchOperation", TARNSIM_FAIL},
        {"systeminit", TARNSIM_FAIL},
        {"SystemInit ", TARNSIM_FAIL},
        {"Tarn::SystemInit", TARNSIM_FAIL},
        {"Image::create", TARNSIM_FAIL},
        {"X1::StartFixedLineScan", TARNSIM_FAIL},  // an X2-only member
        {"X2::SetBalanceRatio", TARNSIM_FAIL},     // an X1-only member
        {"SystemInit", -1},
        {"SystemInit", TARNSIM_OVERRIDE_COUNT + 1},
        {"SystemInit", INT_MAX},
    };
    // A rule already in place must survive a refused call for its operation.
    ASSERT_EQ(tarnsim_set_rule("SystemInit", TARNSIM_FAIL, -1, 0, nullptr), 0);
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.operation ? c.operation : "<null>") + " / " + std::to_string(c.action));
        // Each refused call asks for a count of 1. If a refusal had replaced the unlimited
        // SystemInit rule, the check after the loop would catch it.
        EXPECT_EQ(tarnsim_set_rule(c.operation, c.action, 1, 0, nullptr), -1);
    }
    // SystemInit still fails with Simulated, so the rule set before the loop is still in place.
    EXPECT_FALSE(Tarn::SystemInit());
    EXPECT_EQ(Tarn::GetLastError(), Tarn::ErrorCode::Simulated);

    // Names of each family are accepted.
    for (const char* name : {"GetVersion", "SystemListDeviceType::ToString", "Image::Create", "X1::Capture",
                             "X1::SetBalanceRatio", "X2::StartFixedLineScan", "Compensator_FixedMarkers::Apply"}) {
        // One name from each family: free functions, ToString members, object members of Image, X1
        // and X2, and a compensator.
        EXPECT_EQ(tarnsim_set_rule(name, TARNSIM_FAIL, 1, 0, nullptr), 0) << name;
    }
}

TEST_F(Scenario, FailRuleFailsTheGivenNumberOfCallsThenLetsThemSucceed) {
    struct Case {
        const char* what;
        int code;
        const char* message;
        int expected_code;
        const char* expected_message;  // null: any text naming the operation
    };
    // A code of 0 with a null message means defaults: the error becomes Simulated and the text
    // names the failing operation.
    const Case cases[] = {
        {"defaults", 0, nullptr, Tarn::ErrorCode::Simulated, nullptr},
        {"custom", Tarn::ErrorCode::Timeout, "camera did not answer", Tarn::ErrorCode::Timeout,
         "camera did not answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no rules and a cleared last error, so the checks only see the rule
        // this case sets.
        tarnsim_reset();
        // A count of 2 means exactly the first two calls fail; the third is let through.
        ASSERT_EQ(tarnsim_set_rule("SystemInit", TARNSIM_FAIL, 2, c.code, c.message), 0);
        for (int call = 1; call <= 2; ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            EXPECT_FALSE(Tarn::SystemInit());
            EXPECT_FALSE(Tarn::SystemIsInited());  // a failed init starts nothing
            EXPECT_EQ(Tarn::GetLastError(), c.expected_code);
            const std::string message = str(Tarn::GetLastErrorMessage());
            if (c.expected_message)
                EXPECT_EQ(message, c.expected_message);
            else
                EXPECT_NE(message.find("SystemInit"), std::string::npos) << message;
        }
        // The third call finds the count used up, so it succeeds.
        EXPECT_TRUE(Tarn::SystemInit());
        EXPECT_TRUE(Tarn::SystemIsInited());
        // The next case must again find the system not yet initialised.
        Tarn::SystemShutdown();
    }
}

TEST_F(Scenario, UnlimitedRuleHoldsUntilClearedAndTouchesOnlyItsOperation) {
    // A count of -1 keeps the rule until it is replaced or cleared.
    ASSERT_EQ(tarnsim_set_rule("SystemIsInited", TARNSIM_FAIL, -1, 0, nullptr), 0);
    // SystemInit is not touched by a rule on SystemIsInited.
    EXPECT_TRUE(Tarn::SystemInit());
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(Tarn::SystemIsInited()) << i;

    // TARNSIM_NORMAL removes the rule for one operation only.
    ASSERT_EQ(tarnsim_set_rule("GetVersion", TARNSIM_TEXT_NULL, -1, 0, nullptr), 0);
    // Setting NORMAL, even with a count of 1, removes the SystemIsInited rule. The GetVersion rule
    // set just before must stay, as the next two checks show.
    ASSERT_EQ(tarnsim_set_rule("SystemIsInited", TARNSIM_NORMAL, 1, 0, nullptr), 0);
    EXPECT_TRUE(Tarn::SystemIsInited());
    EXPECT_EQ(Tarn::GetVersion(), nullptr);

    // clear_rules removes every remaining rule at once.
    tarnsim_clear_rules();
    EXPECT_NE(Tarn::GetVersion(), nullptr);
}

TEST_F(Scenario, TextRulesOnGetVersion) {
    const std::string normal = str(Tarn::GetVersion());
    ASSERT_FALSE(normal.empty());

    // A count of 1 gives one null result, and the following call returns the normal text again.
    ASSERT_EQ(tarnsim_set_rule("GetVersion", TARNSIM_TEXT_NULL, 1, 0, nullptr), 0);
    EXPECT_EQ(Tarn::GetVersion(), nullptr);
    EXPECT_EQ(str(Tarn::GetVersion()), normal);

    ASSERT_EQ(tarnsim_set_rule("GetVersion", TARNSIM_TEXT_INVALID_UTF8, 1, 0, nullptr), 0);
    const char* invalid = Tarn::GetVersion();
    ASSERT_NE(invalid, nullptr);
    // The rule returns the normal version text with two bytes placed in front of it, and only for
    // one call.
    EXPECT_EQ(std::string(invalid), "\xff\xfe" + normal);
    EXPECT_EQ(str(Tarn::GetVersion()), normal);

    // Odd texts are not failures.
    EXPECT_EQ(Tarn::GetLastError(), Tarn::ErrorCode::Ok);
}

TEST_F(Scenario, OverrideCountReplacesGetLastErrorResult) {
    ASSERT_EQ(tarnsim_set_rule("SystemInit", TARNSIM_FAIL, 1, Tarn::ErrorCode::IoError, nullptr), 0);
    ASSERT_FALSE(Tarn::SystemInit());

    // Each iteration installs a fresh one-shot override, so GetLastError returns that iteration's
    // value, 0 included, rather than the stored code.
    for (int value : {42, int(Tarn::ErrorCode::Internal), 0}) {
        ASSERT_EQ(tarnsim_set_rule("GetLastError", TARNSIM_OVERRIDE_COUNT, 1, value, nullptr), 0);
        EXPECT_EQ(Tarn::GetLastError(), value);
    }
    // The real last error is untouched underneath.
    EXPECT_EQ(Tarn::GetLastError(), Tarn::ErrorCode::IoError);
}

// Taken before any test can switch the journal on or off.
const int g_journaled_before_tests = [] {
    // This runs during static initialisation, before any fixture can enable the journal. If
    // journaling were on by default, these two calls would be counted.
    Tarn::GetVersion();
    Tarn::SystemIsInited();
    return tarnsim_journal_size();
}();

TEST(ScenarioJournal, IsOffByDefault) { EXPECT_EQ(g_journaled_before_tests, 0); }

// Only the four calls made while the journal is enabled appear, in call order.
TEST_F(Scenario, JournalRecordsOneJsonObjectPerCall) {
    Tarn::GetVersion();  // before enabling: not recorded
    tarnsim_journal_enable(1);
    ASSERT_EQ(tarnsim_set_rule("SystemInit", TARNSIM_FAIL, 1, 0, nullptr), 0);
    Tarn::SystemInit();  // failed calls are journaled too
    Tarn::GetVersion();
    Tarn::GetLastError();
    // The call runs on its own thread so its entry must carry a different thread number.
    std::thread([] { Tarn::SystemIsInited(); }).join();
    tarnsim_journal_enable(0);
    Tarn::GetVersion();  // after disabling: not recorded

    const std::vector<std::string> entries = journal();
    const char* const ops[] = {"SystemInit", "GetVersion", "GetLastError", "SystemIsInited"};
    ASSERT_EQ(entries.size(), 4u);
    std::vector<std::string> threads;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i]);
        const std::string thread = thread_field(entries[i]);
        ASSERT_FALSE(thread.empty());
        // Every entry must have exactly this text: an empty args object, gil null, and only the
        // thread number varying.
        EXPECT_EQ(entries[i], std::string("{\"op\": \"") + ops[i] + "\", \"thread\": " + thread +
                                  ", \"gil\": null, \"args\": {}}");
        threads.push_back(thread);
    }
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[0], threads[2]);
    EXPECT_NE(threads[0], threads[3]);

    tarnsim_journal_clear();
    EXPECT_EQ(tarnsim_journal_size(), 0);
}

// Whatever the capacity, the call returns the full length. It copies min(capacity − 1, length)
// characters followed by a terminator. With a capacity of 10, nine characters are copied and
// buffer[9] is '\0'.
TEST_F(Scenario, JournalEntryCopiesSafelyIntoAnyBuffer) {
    tarnsim_journal_enable(1);
    Tarn::SystemIsInited();
    const std::string entry = journal_entry(0);
    const int length = static_cast<int>(entry.size());
    ASSERT_GT(length, 10);

    for (int capacity : {1, 2, 10, length, length + 1, length + 50}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        constexpr int kGuard = 16;
        // Sixteen '#' guard bytes follow the capacity, so any write past it shows up in the check
        // below.
        std::string buffer(static_cast<std::size_t>(capacity + kGuard), '#');
        EXPECT_EQ(tarnsim_journal_entry(0, &buffer[0], capacity), length);
        const std::size_t copied = static_cast<std::size_t>(std::min(capacity - 1, length));
        EXPECT_EQ(buffer.substr(0, copied), entry.substr(0, copied));
        EXPECT_EQ(buffer[copied], '\0');
        EXPECT_EQ(buffer.find_first_not_of('#', static_cast<std::size_t>(capacity)), std::string::npos)
            << "wrote past the capacity";
    }

    // Asking for the length only.
    char untouched = '#';
    // A capacity of 0 writes nothing, even when a real pointer is passed.
    EXPECT_EQ(tarnsim_journal_entry(0, &untouched, 0), length);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(tarnsim_journal_entry(0, nullptr, 0), length);

    const int size = tarnsim_journal_size();
    // Any index outside [0, size) returns -1 and leaves the buffer as it was, the extremes of int
    // included.
    for (int index : {-1, size, size + 1, INT_MIN, INT_MAX}) {
        char buffer[8] = "intact";
        EXPECT_EQ(tarnsim_journal_entry(index, buffer, sizeof buffer), -1) << index;
        EXPECT_STREQ(buffer, "intact") << index;
    }
}

// The worker fails SystemShutdown with Busy and then waits until the main thread has reset.
// Reading Busy afterwards shows that the last error is held per thread and that reset only clears
// the calling thread's.
TEST_F(Scenario, ResetClearsRulesJournalAndThisThreadsLastError) {
    // Another thread's failure, which reset on this thread must leave alone.
    std::promise<void> worker_failed, main_reset;
    // std::launch::async makes the worker a separate thread, which a thread-local last error needs
    // for this check to mean anything.
    std::future<int> worker_error = std::async(std::launch::async, [&] {
        tarnsim_set_rule("SystemShutdown", TARNSIM_FAIL, 1, Tarn::ErrorCode::Busy, nullptr);
        Tarn::SystemShutdown();
        worker_failed.set_value();
        main_reset.get_future().wait();
        return Tarn::GetLastError();
    });
    worker_failed.get_future().wait();

    tarnsim_journal_enable(1);
    // No ASSERT before the worker is released: it would wait forever.
    EXPECT_EQ(tarnsim_set_rule("SystemInit", TARNSIM_FAIL, -1, 0, "scripted"), 0);
    EXPECT_FALSE(Tarn::SystemInit());
    EXPECT_EQ(tarnsim_journal_size(), 1);

    // Reset must happen before the worker is released, so the worker's GetLastError is read after
    // it.
    tarnsim_reset();
    main_reset.set_value();

    EXPECT_EQ(tarnsim_journal_size(), 0);
    EXPECT_EQ(Tarn::GetLastError(), Tarn::ErrorCode::Ok);
    EXPECT_EQ(str(Tarn::GetLastErrorMessage()), "");
    // Init succeeds now, so reset also removed the unlimited SystemInit rule.
    EXPECT_TRUE(Tarn::SystemInit());
    // get() also joins the worker, so it cannot outlive the test.
    EXPECT_EQ(worker_error.get(), Tarn::ErrorCode::Busy);
}

}  // namespace
