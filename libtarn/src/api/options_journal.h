// Journal entries for the capture options: the fields that decide a capture,
// those the option table (cameras/capture_option_fields.h) gives a journal
// key, under that key.
#pragma once

#include "Tarn/X1.h"
#include "Tarn/X2.h"
#include "cameras/capture_option_fields.h"
#include "core/operation.h"

namespace tarnsim {

// Adds each journaled field to the operation's journal entry; the journal
// takes single values, so no table entry with a list is journaled.
struct OptionsJournal {
    Operation& op;

    template <class Field>
    void boolean(const Field& f, bool value) { add(f, value); }
    template <class Field, class T>
    void integer(const Field& f, T value, long long, long long) { add(f, value); }
    template <class Field, class T>
    void real(const Field& f, T value, double, double) { add(f, double(value)); }
    template <class Field, class T>
    void integers(const Field&, const T&, long long, long long) {}
    template <class Field, class T>
    void reals(const Field&, const T&, double, double) {}
    template <class Field, class E>
    void choice(const Field& f, E value, const EnumNames&) { add(f, value); }
    template <class Field>
    void roi(const Field& f, const Tarn::ROI& r) {
        if (f.journal_key) cameras::described_roi_fields(*this, r);
    }

    template <class Field, class T>
    void add(const Field& f, T value) {
        if (f.journal_key) op.arg(f.journal_key, value);
    }
};

template <class Options>
Operation& journal_options(Operation& op, const Options& o) {
    OptionsJournal journal{op};
    Options copy = o;  // the table visits fields it may write
    cameras::described_fields(journal, copy);
    return op;
}

// The journal() of an operation that takes capture options.
template <class Options>
auto journal_options(const Options& o) {
    return [&o](Operation& op) { journal_options(op, o); };
}

}  // namespace tarnsim
