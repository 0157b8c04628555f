// Texts crossing between Python and the camera library.
#pragma once

#include <cstring>
#include <optional>
#include <string>

#include "library.h"

namespace pytarn {

// A library text copied into memory of our own, so it stays valid after the
// library call. Copy it while the lock is still released; it becomes a `str`
// (strict UTF-8, UnicodeDecodeError otherwise) or `None` for a null pointer
// once the lock is back.
struct LibraryText {
    std::optional<std::string> text;
};

inline LibraryText copy_text(const char* text) {
    return text ? LibraryText{std::string(text)} : LibraryText{};
}

// Copies a fixed-size text field: bytes up to the first NUL, or the whole
// field when it holds none; never reads past the field.
inline std::string copy_text_field(const char* field, std::size_t size) {
    const void* nul = std::memchr(field, '\0', size);
    return std::string(field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size);
}

// A text argument: `str` (passed as UTF-8), `bytes`, `bytearray`, or `None`
// (passed as a null pointer). A text with an embedded NUL character raises
// ValueError, as Python's own file functions do, instead of reaching the
// library cut short.
class TextArg {
public:
    const char* c_str() const { return text_ ? text_->c_str() : nullptr; }

private:
    friend struct py::detail::type_caster<TextArg>;
    std::optional<std::string> text_;
};

}  // namespace pytarn

namespace pybind11 {
namespace detail {

template <>
struct type_caster<pytarn::LibraryText> {
    PYBIND11_TYPE_CASTER(pytarn::LibraryText, const_name("str"));

    bool load(handle, bool) { return false; }  // results only

    static handle cast(const pytarn::LibraryText& source, return_value_policy, handle) {
        if (!source.text) return none().release();
        PyObject* text = PyUnicode_DecodeUTF8(source.text->data(), static_cast<Py_ssize_t>(source.text->size()), nullptr);
        if (!text) throw error_already_set();
        return text;
    }
};

template <>
struct type_caster<pytarn::TextArg> {
    PYBIND11_TYPE_CASTER(pytarn::TextArg, const_name("str"));

    bool load(handle source, bool) {
        if (source.is_none()) {
            value.text_.reset();
            return true;
        }
        std::string bytes;
        if (PyUnicode_Check(source.ptr())) {
            Py_ssize_t size = 0;
            const char* utf8 = PyUnicode_AsUTF8AndSize(source.ptr(), &size);
            if (!utf8) throw error_already_set();  // e.g. lone surrogates
            bytes.assign(utf8, static_cast<std::size_t>(size));
        } else if (PyBytes_Check(source.ptr())) {
            bytes.assign(PyBytes_AS_STRING(source.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(source.ptr())));
        } else if (PyByteArray_Check(source.ptr())) {
            bytes.assign(PyByteArray_AS_STRING(source.ptr()),
                         static_cast<std::size_t>(PyByteArray_GET_SIZE(source.ptr())));
        } else {
            return false;
        }
        if (bytes.find('\0') != std::string::npos) throw value_error("embedded null character");
        value.text_ = std::move(bytes);
        return true;
    }
};

}  // namespace detail
}  // namespace pybind11
