// Buffer-protocol views of library memory: numpy sees the library's pixels,
// points and map values in place, without a copy. Getters run with the
// interpreter lock held and only ask the library for a size and a pointer.
//
// Each view is counted in the view ledger for as long as it lives, so a
// Destroy never frees memory under it (view_ledger.h). The classes install
// their getter with `def_library_buffer`, which takes the class's own
// exporting and release slots instead of pybind11's, since those cannot
// tell when a view ends.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "library.h"
#include "unlocked.h"
#include "view_ledger.h"

namespace pytarn {

// What a view shows: row-major, C-contiguous memory of `ndim` dimensions.
struct BufferLayout {
    void* data = nullptr;
    py::ssize_t itemsize = 0;
    const char* format = "";
    int ndim = 0;
    py::ssize_t shape[3] = {0, 0, 0};
};

template <class T>
struct FormatOf;
template <> struct FormatOf<double> { static constexpr const char* value = "d"; };
template <> struct FormatOf<unsigned char> { static constexpr const char* value = "B"; };

// A buffer that exposes no memory: no pointer, no dimensions, length 0.
inline BufferLayout no_memory() { return BufferLayout(); }

// A writable row-major view of height x width cells of `channels` values of
// T each; `channels` 0 gives a 2-D view of one value a cell. A null pointer
// with a non-empty size exposes no memory.
template <class T>
BufferLayout grid_layout(T* data, int height, int width, int channels) {
    if (!data && height > 0 && width > 0) return no_memory();  // never describe memory that is not there
    BufferLayout layout;
    layout.data = data;
    layout.itemsize = sizeof(T);
    layout.format = FormatOf<T>::value;
    layout.ndim = channels <= 0 ? 2 : 3;
    layout.shape[0] = std::max(height, 0);
    layout.shape[1] = std::max(width, 0);
    layout.shape[2] = channels <= 0 ? 0 : channels;
    return layout;
}

// What an exporting class tells about one of its objects: the library object
// whose memory the view shows, and the layout. `live` false: the program has
// destroyed that object (it waits only for views to go), so no new view of
// it may be taken; the layout is then the one a dead handle exports.
template <class Holder>
struct LibraryBufferSource {
    LibraryObject (*object)(const Holder&);
    BufferLayout (*layout)(Holder&, bool live);
};

namespace detail {

// One exported view: what the consumer's Py_buffer points into, and what to
// give back to the ledger when it is released.
struct ExportedView {
    BufferLayout layout;
    py::ssize_t strides[3] = {0, 0, 0};
    bool counted = false;
    LibraryObject object;
    bool has_owner = false;
    LibraryObject owner;
};

// Exported views are many and short-lived (every numpy.asarray makes one):
// they come from a small free list rather than the heap. The interpreter
// lock guards it, as it guards the ledger.
struct ReturnExportedView {
    void operator()(ExportedView* view) const;
};
using ExportedViewPtr = std::unique_ptr<ExportedView, ReturnExportedView>;
ExportedViewPtr take_exported_view();

template <class Holder>
struct LibraryBuffer {
    static inline LibraryBufferSource<Holder> source{};

    static int get(PyObject* self, Py_buffer* view, int flags) {
        if (!view) {
            PyErr_SetString(PyExc_BufferError, "no buffer to fill");
            return -1;
        }
        std::memset(view, 0, sizeof *view);
        try {
            // The slot belongs to this class: its instances (and those of
            // Python subclasses) hold the native value first.
            auto* instance = reinterpret_cast<py::detail::instance*>(self);
            Holder* value = instance->get_value_and_holder().template value_ptr<Holder>();
            if (!value) {
                PyErr_SetString(PyExc_BufferError, "the object was not initialised (its __init__ did not run)");
                return -1;
            }
            Holder& holder = *value;
            ExportedViewPtr exported = take_exported_view();
            exported->object = source.object(holder);
            // Counted first: no thread can destroy the object meanwhile (the
            // interpreter lock is held), and a destroyed one shows nothing.
            ViewLedger& ledger = ViewLedger::get();
            exported->counted = ledger.add_view(exported->object, exported->owner, exported->has_owner);
            exported->layout = source.layout(holder, exported->counted);
            if (exported->counted && !exported->layout.data) {
                ledger.remove_view(exported->object, exported->has_owner ? &exported->owner : nullptr);
                exported->counted = false;
            }
            if (!fill(*exported, view, flags)) {
                if (exported->counted)
                    ledger.remove_view(exported->object, exported->has_owner ? &exported->owner : nullptr);
                PyErr_SetString(PyExc_BufferError, "the memory is in row-major (C) order, not column-major (Fortran)");
                return -1;
            }
            view->obj = self;
            Py_INCREF(self);
            view->internal = exported.release();
            return 0;
        } catch (py::error_already_set& error) {
            error.restore();
        } catch (const std::exception& error) {
            PyErr_SetString(PyExc_BufferError, error.what());
        }
        return -1;
    }

    static void release(PyObject*, Py_buffer* view) {
        ExportedViewPtr exported(static_cast<ExportedView*>(view->internal));
        view->internal = nullptr;
        if (!exported || !exported->counted) return;
        try {
            ViewLedger::get().remove_view(exported->object, exported->has_owner ? &exported->owner : nullptr);
        } catch (...) {
            // A release has no way to report; the object is then kept.
        }
    }

    // Tells the consumer what its flags ask for, as the buffer protocol
    // defines them: the shape with PyBUF_ND (the strides may then be left
    // out, the memory being C-contiguous as the consumer assumes), the
    // strides with PyBUF_STRIDES, the format with PyBUF_FORMAT; without
    // PyBUF_ND, one dimension of `len` bytes. False for a request of
    // column-major order that this memory does not have.
    static bool fill(ExportedView& exported, Py_buffer* view, int flags) {
        const BufferLayout& layout = exported.layout;
        py::ssize_t stride = layout.itemsize;
        for (int axis = layout.ndim - 1; axis >= 0; --axis) {
            exported.strides[axis] = stride;
            stride *= layout.shape[axis];
        }
        py::ssize_t length = layout.itemsize;
        for (int axis = 0; axis < layout.ndim; ++axis) length *= layout.shape[axis];
        if ((flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS && !column_major_too(layout, length)) return false;
        view->buf = layout.data;
        view->itemsize = layout.itemsize;
        view->len = length;
        view->readonly = 0;  // every view is writable, whether asked for or not
        view->ndim = 1;
        if ((flags & PyBUF_FORMAT) == PyBUF_FORMAT) view->format = const_cast<char*>(layout.format);
        if ((flags & PyBUF_ND) == PyBUF_ND) {
            view->ndim = layout.ndim;
            view->shape = const_cast<py::ssize_t*>(layout.shape);
        }
        if ((flags & PyBUF_STRIDES) == PyBUF_STRIDES) view->strides = exported.strides;
        return true;
    }

    // Row-major memory is column-major as well when it holds nothing or at
    // most one of its extents exceeds 1.
    static bool column_major_too(const BufferLayout& layout, py::ssize_t length) {
        if (length == 0) return true;
        int long_axes = 0;
        for (int axis = 0; axis < layout.ndim; ++axis) long_axes += layout.shape[axis] > 1;
        return long_axes <= 1;
    }
};

}  // namespace detail

// Gives `type` the buffer protocol over library memory described by `source`.
// The class must have been made with py::buffer_protocol().
template <class Holder>
void def_library_buffer(py::class_<Holder>& type, LibraryBufferSource<Holder> source) {
    detail::LibraryBuffer<Holder>::source = source;
    auto* heap_type = reinterpret_cast<PyHeapTypeObject*>(type.ptr());
    heap_type->as_buffer.bf_getbuffer = &detail::LibraryBuffer<Holder>::get;
    heap_type->as_buffer.bf_releasebuffer = &detail::LibraryBuffer<Holder>::release;
    PyType_Modified(reinterpret_cast<PyTypeObject*>(type.ptr()));
}

// IsValid of a container: false once the program destroyed it, though the
// library still holds it for a view.
template <class Handle>
bool valid_unless_destroyed(const Handle& handle) {
    if (ViewLedger::get().destroyed(library_object(handle))) return false;
    return unlocked([&] { return handle.IsValid(); });
}

// The Destroy bindings of containers: the library call runs now, with the
// interpreter lock released, or when the last view of the object goes.
template <class Handle, class Destroy>
void destroy_unless_viewed(const Handle& handle, Destroy destroy) {
    ViewLedger::get().release_unless_viewed(library_object(handle), [handle, destroy]() mutable {
        unlocked([&] { destroy(handle); });
    });
}

}  // namespace pytarn
