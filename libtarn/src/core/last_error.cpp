#include "core/last_error.h"

#include <pthread.h>

#include <new>
#include <string>

namespace tarnsim {
namespace {

struct LastError {
    int code = 0;
    std::string message;
};

// Each thread's record is made in place in thread-local storage that needs
// no destructor: registering one takes memory, and the C library ends the
// process when there is none. A thread-specific key destroys the record as
// its thread ends.
alignas(LastError) thread_local unsigned char t_record_space[sizeof(LastError)];
thread_local LastError* t_record = nullptr;

void destroy_record(void* record) {
    static_cast<LastError*>(record)->~LastError();
    t_record = nullptr;  // made anew should the ending thread fail once more
}

struct RecordKey {
    pthread_key_t key;
    bool made;
    RecordKey() : made(pthread_key_create(&key, destroy_record) == 0) {}
};

LastError& record() {
    if (!t_record) {
        static const RecordKey key;
        t_record = new (t_record_space) LastError();  // an empty text takes no memory
        if (key.made) (void)pthread_setspecific(key.key, t_record);
    }
    return *t_record;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8_sequence(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the first continuation byte's range
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

// Messages quote what callers passed (paths, serial numbers), which need not
// be UTF-8; such bytes are written as \xNN so every message stays readable text.
std::string readable(std::string message) {
    std::size_t i = 0;
    while (i < message.size()) {
        const std::size_t length = utf8_sequence(message, i);
        if (length) {
            i += length;
            continue;
        }
        static const char digits[] = "0123456789abcdef";
        const unsigned char bad = static_cast<unsigned char>(message[i]);
        message.replace(i, 1, std::string{'\\', 'x', digits[bad >> 4], digits[bad & 15]});
        i += 4;
    }
    return message;
}

}  // namespace

void set_last_error(int code, std::string message) {
    LastError& last = record();
    last.code = code;
    last.message = readable(std::move(message));
}

int last_error_code() { return record().code; }

const char* last_error_message() { return record().message.c_str(); }

void clear_last_error() {
    LastError& last = record();
    last.code = 0;
    last.message.clear();
}

void set_last_error_noexcept(int code, const char* name, const char* what) noexcept {
    try {
        set_last_error(code, std::string(name) + ": " + what);
    } catch (...) {
        LastError& last = record();
        last.code = code;
        last.message.clear();
    }
}

}  // namespace tarnsim
