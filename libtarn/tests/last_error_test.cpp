// The last error as an application sees it: per thread, kept until the next
// failure. Failures are scripted through the scenario control.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Simulator.h"
#include "Tarn/System.h"

namespace {

struct Error {
    int code;
    std::string message;
};

// A null message is shown as "<null>". Building a std::string from a null pointer is undefined,
// and the marker text makes a null visible in comparisons.
Error last_error() {
    const char* message = Tarn::GetLastErrorMessage();
    return {Tarn::GetLastError(), message ? message : "<null>"};
}

// Makes the next SystemInit on the calling thread fail with `code`/`message`.
void fail_next_init(int code, const char* message) {
    // The rule is scripted and then triggered by one SystemInit call on this thread, so the error
    // lands in this thread's slot. The ASSERTs return only from the helper.
    ASSERT_EQ(tarnsim_set_rule("SystemInit", TARNSIM_FAIL, 1, code, message), 0);
    ASSERT_FALSE(Tarn::SystemInit());
}

template <class F>
auto on_new_thread(F f) {
    // `result` is default-constructed, assigned on the new thread and read only after join(), so
    // the caller sees the finished value.
    decltype(f()) result;
    std::thread([&] { result = f(); }).join();
    return result;
}

class LastError : public ::testing::Test {
protected:
    // Resetting before and after each test keeps scripted rules from leaking between tests.
    // TearDown also shuts the system down, since some tests leave it initialised.
    void SetUp() override { tarnsim_reset(); }
    void TearDown() override {
        tarnsim_reset();
        Tarn::SystemShutdown();
    }
};

TEST_F(LastError, FreshThreadReportsNone) {
    const Error fresh = on_new_thread(last_error);
    EXPECT_EQ(fresh.code, Tarn::ErrorCode::Ok);
    EXPECT_EQ(fresh.message, "");
}

TEST_F(LastError, FailureIsSeenOnlyByItsThread) {
    fail_next_init(Tarn::ErrorCode::Busy, "main thread failure");

    // A thread created after the main thread's failure still starts at Ok.
    EXPECT_EQ(on_new_thread(last_error).code, Tarn::ErrorCode::Ok);

    const Error worker = on_new_thread([] {
        fail_next_init(Tarn::ErrorCode::Timeout, "worker failure");
        return last_error();
    });
    EXPECT_EQ(worker.code, Tarn::ErrorCode::Timeout);
    EXPECT_EQ(worker.message, "worker failure");

    const Error main = last_error();
    EXPECT_EQ(main.code, Tarn::ErrorCode::Busy);
    EXPECT_EQ(main.message, "main thread failure");
}

TEST_F(LastError, LaterFailureReplacesEarlierOne) {
    fail_next_init(Tarn::ErrorCode::IoError, "first");
    fail_next_init(Tarn::ErrorCode::NotFound, "second");
    const Error error = last_error();
    EXPECT_EQ(error.code, Tarn::ErrorCode::NotFound);
    EXPECT_EQ(error.message, "second");
}

TEST_F(LastError, SuccessfulCallsLeaveItInPlace) {
    fail_next_init(Tarn::ErrorCode::WrongState, "kept");
    // The calls run in order, SystemInit first so that SystemIsInited holds. Each one succeeds and
    // must leave both the code and the message as they were set.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"SystemInit", [] { ASSERT_TRUE(Tarn::SystemInit()); }},
        {"SystemIsInited", [] { ASSERT_TRUE(Tarn::SystemIsInited()); }},
        {"GetVersion", [] { ASSERT_NE(Tarn::GetVersion(), nullptr); }},
        {"GetLastError", [] { Tarn::GetLastError(); }},
        {"GetLastErrorMessage", [] { Tarn::GetLastErrorMessage(); }},
        {"SystemShutdown", [] { Tarn::SystemShutdown(); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        call.second();
        const Error error = last_error();
        EXPECT_EQ(error.code, Tarn::ErrorCode::WrongState);
        EXPECT_EQ(error.message, "kept");
    }
}

// Messages quote callers' texts; bytes that are not UTF-8 are escaped so the
// message stays text, while well-formed UTF-8 passes unchanged.
TEST_F(LastError, MessagesAreAlwaysUtf8) {
    // Well-formed UTF-8 passes as it is. Each byte of an invalid, truncated, overlong or surrogate
    // sequence becomes a four-character \xNN escape in lower-case hex.
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"},
        {"file \xff\xfe.png", "file \\xff\\xfe.png"},
        {"cut \xe2\x82", "cut \\xe2\\x82"},
        {"overlong \xc0\xaf, surrogate \xed\xa0\x80", "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        fail_next_init(Tarn::ErrorCode::NotFound, c.first.c_str());
        EXPECT_EQ(last_error().message, c.second);
    }
}

}  // namespace
