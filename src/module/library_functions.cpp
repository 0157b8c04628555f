// GetVersion, GetLastError and GetLastErrorMessage: the library's version
// and its report of the most recent failure.
#include <stdexcept>

#include "binding/text.h"
#include "binding/unlocked.h"
#include "module/registration.h"

namespace pytarn {

void register_GetVersion(py::module_& m) {
    m.def("GetVersion", [] { return unlocked([] { return copy_text(Tarn::GetVersion()); }); });
}

void register_GetLastError(py::module_& m) {
    m.def("GetLastError", &Tarn::GetLastError, unlocked_call());
}

void register_GetLastErrorMessage(py::module_& m) {
    m.def("GetLastErrorMessage", [] {
        // Copied before the lock is taken back: the library's text may change
        // as soon as another thread calls it. A null pointer is refused here
        // rather than handed to a string constructor.
        return unlocked([] {
            const char* text = Tarn::GetLastErrorMessage();
            if (!text) throw std::runtime_error("basic_string::_M_construct null not valid");
            return copy_text(text);
        });
    });
}

}  // namespace pytarn
