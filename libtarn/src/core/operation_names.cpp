/*
 * Maps each OperationId to its name through a table expanded from the same X-macro lists, in the
 * same order, as the enum.
 */
#include "core/operation_names.h"

#include <set>

namespace tarnsim {
namespace {

const char* const kNames[] = {
#define TARN_OPERATION_NAME(id, name) name,
#define TARN_X1_MEMBER_NAME(member) "X1::" #member,
#define TARN_X2_MEMBER_NAME(member) "X2::" #member,
    TARN_LIBRARY_OPERATIONS(TARN_OPERATION_NAME)
    TARN_CAMERA_MEMBERS(TARN_X1_MEMBER_NAME) TARN_X1_ONLY_MEMBERS(TARN_X1_MEMBER_NAME)
    TARN_CAMERA_MEMBERS(TARN_X2_MEMBER_NAME) TARN_X2_ONLY_MEMBERS(TARN_X2_MEMBER_NAME)
#undef TARN_OPERATION_NAME
#undef TARN_X1_MEMBER_NAME
#undef TARN_X2_MEMBER_NAME
};
// Checks only that the counts match; the order lines up because both expand the lists in the same
// sequence.
static_assert(sizeof kNames / sizeof kNames[0] == std::size_t(OperationId::Count), "one name an operation");

}  // namespace

const char* operation_name(OperationId id) { return kNames[static_cast<std::size_t>(id)]; }

bool is_operation_name(const std::string& name) {
    // Built once, on the first call.
    static const std::set<std::string> names(std::begin(kNames), std::end(kNames));
    return names.count(name) != 0;
}

}  // namespace tarnsim
