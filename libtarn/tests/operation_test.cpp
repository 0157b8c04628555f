// Where every operation begins (core/operation.h): an exception never leaves
// the library, and a scripted failure runs the body only for operations with
// out-values.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Simulator.h"
#include "core/operation.h"

namespace {

using tarnsim::OperationId;
namespace Error = Tarn::ErrorCode;

class OperationEntry : public ::testing::Test {
protected:
    void SetUp() override { tarnsim_reset(); }
    void TearDown() override { tarnsim_reset(); }
};

TEST_F(OperationEntry, AnExceptionBecomesAFailureOfTheOperation) {
    const struct {
        const char* what;
        void (*raise)();
        int code;
        std::string message;
    } cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, Error::OutOfMemory, "X1::Capture: no memory"},
        {"system_error", [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                                     "no thread"); },
         Error::Internal, "X1::Capture: no thread: "},
        {"other", [] { throw 7; }, Error::Internal, "X1::Capture: an unknown exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = tarnsim::run(OperationId::X1_Capture, tarnsim::kErrorCode, tarnsim::journal(), [&] {
            c.raise();
            return 0;
        });
        EXPECT_EQ(result, c.code);
        EXPECT_EQ(tarnsim::last_error_code(), c.code);
        EXPECT_EQ(std::string(tarnsim::last_error_message()).rfind(c.message, 0), 0u) << tarnsim::last_error_message();
    }
    // The simulator's own functions pass the same way.
    EXPECT_EQ(tarnsim::enter("tarnsim_journal_size", -1, []() -> int { throw std::bad_alloc(); }), -1);
    EXPECT_EQ(tarnsim::last_error_code(), Error::OutOfMemory);
}

TEST_F(OperationEntry, AScriptedFailureRunsTheBodyOnlyToWriteOutputs) {
    for (const int action : {TARNSIM_FAIL, TARNSIM_FAIL_NO_OUTPUT}) {
        SCOPED_TRACE(action);
        int skipped_runs = 0, writing_runs = 0;
        ASSERT_EQ(tarnsim_set_rule("X1::GetGainRange", action, 2, Error::Timeout, "late"), 0);
        EXPECT_FALSE(tarnsim::run(OperationId::X1_GetGainRange, false, tarnsim::journal(), [&] {
            ++skipped_runs;
            return true;
        }));
        EXPECT_FALSE(tarnsim::run_writing_outputs(OperationId::X1_GetGainRange, false, tarnsim::journal(), [&] {
            ++writing_runs;
            tarnsim::set_last_error(Error::InvalidArgument, "the body's own failure");
            return true;
        }));
        EXPECT_EQ(skipped_runs, 0);
        EXPECT_EQ(writing_runs, action == TARNSIM_FAIL ? 1 : 0);
        // The scripted error is what the caller sees.
        EXPECT_EQ(tarnsim::last_error_code(), Error::Timeout);
        EXPECT_STREQ(tarnsim::last_error_message(), "late");
    }
}

// A body returning a Status or an Expected has its Failure set as the last
// error once, at the boundary, and the operation returns its failed result.
TEST_F(OperationEntry, AFailureValueBecomesTheLastErrorAtTheBoundary) {
    using tarnsim::Expected;
    using tarnsim::Failure;
    using tarnsim::Status;
    const auto refused = [] { return Failure{Error::InvalidArgument, "roi is smaller than 64 x 64"}; };
    const auto within_operation = [&] { return Status(refused()).within("X1::Capture"); };

    tarnsim::set_last_error(Error::Timeout, "earlier");
    EXPECT_FALSE(tarnsim::run(OperationId::X1_Capture, false, tarnsim::journal(), within_operation));
    EXPECT_EQ(tarnsim::last_error_code(), Error::InvalidArgument);
    EXPECT_STREQ(tarnsim::last_error_message(), "X1::Capture: roi is smaller than 64 x 64");

    EXPECT_EQ(tarnsim::run(OperationId::X1_Capture, tarnsim::kErrorCode, tarnsim::journal(), within_operation),
              Error::InvalidArgument);
    EXPECT_EQ(tarnsim::run(OperationId::X1_GetGainRange, -1, tarnsim::journal(),
                           [&]() -> Expected<int> { return refused(); }),
              -1);
    EXPECT_EQ(tarnsim::enter("tarnsim_journal_size", -1, [&]() -> Expected<int> { return refused(); }), -1);
    EXPECT_EQ(tarnsim::last_error_code(), Error::InvalidArgument);
    // An operation returning a count or an error code: the failure's code.
    tarnsim::set_last_error(Error::Timeout, "earlier");
    EXPECT_EQ(tarnsim::run(OperationId::X1_Capture, tarnsim::kErrorCode, tarnsim::journal(),
                           [&]() -> Expected<int> { return refused(); }),
              Error::InvalidArgument);
    EXPECT_STREQ(tarnsim::last_error_message(), "roi is smaller than 64 x 64");

    // Success leaves the last error as it was and gives the value.
    tarnsim::set_last_error(Error::Timeout, "earlier");
    EXPECT_TRUE(tarnsim::run(OperationId::X1_Capture, false, tarnsim::journal(), [] { return Status(); }));
    EXPECT_EQ(tarnsim::run(OperationId::X1_Capture, tarnsim::kErrorCode, tarnsim::journal(), [] { return Status(); }),
              Error::Ok);
    EXPECT_EQ(tarnsim::run(OperationId::X1_GetGainRange, -1, tarnsim::journal(), [] { return Expected<int>(7); }), 7);
    EXPECT_EQ(tarnsim::run(OperationId::X1_Capture, tarnsim::kErrorCode, tarnsim::journal(),
                           [] { return Expected<int>(3); }),
              3);
    EXPECT_EQ(tarnsim::last_error_code(), Error::Timeout);

    // A scripted failure still wins over a body that would succeed.
    ASSERT_EQ(tarnsim_set_rule("X1::Capture", TARNSIM_FAIL, 1, Error::Timeout, "late"), 0);
    EXPECT_FALSE(tarnsim::run(OperationId::X1_Capture, false, tarnsim::journal(), [] { return Status(); }));
    EXPECT_STREQ(tarnsim::last_error_message(), "late");
}

}  // namespace
