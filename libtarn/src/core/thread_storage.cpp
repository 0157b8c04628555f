#include "core/thread_storage.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tarnsim {
namespace {

// The heap block the C library takes for the thread-local storage of the
// module that holds `address`: the module's TLS segment, with room to align
// it where malloc's own alignment is not enough. 0 without such storage.
std::size_t storage_request(const void* address) {
    struct Search {
        std::uintptr_t address;
        std::size_t bytes;
    } search{reinterpret_cast<std::uintptr_t>(address), 0};
    dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t, void* data) {
            Search& s = *static_cast<Search*>(data);
            bool holds = false;
            const ElfW(Phdr)* tls = nullptr;
            for (int i = 0; i < module->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = module->dlpi_phdr[i];
                const std::uintptr_t start = module->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && s.address >= start && s.address < start + segment.p_memsz) holds = true;
                if (segment.p_type == PT_TLS) tls = &segment;
            }
            if (!holds) return 0;
            if (tls) s.bytes = tls->p_memsz + (tls->p_align > alignof(std::max_align_t) ? tls->p_align - 1 : 0);
            return 1;
        },
        &search);
    return search.bytes;
}

struct Requests {
    std::size_t library;  // this library's variables
    std::size_t runtime;  // the C++ runtime's, for exceptions
};

Requests requests() {
    static const Requests known{storage_request(reinterpret_cast<const void*>(&detail::secure_thread_storage_now)),
                                storage_request(reinterpret_cast<const void*>(&abi::__cxa_get_globals))};
    return known;
}

// Any access makes this library's storage; volatile, so it happens.
thread_local volatile bool t_storage_in_place = false;

}  // namespace

namespace detail {

std::atomic<bool> g_secured_key_made{false};
pthread_key_t g_secured_key;

bool secure_thread_storage_now() noexcept {
    static const bool made = [] {
        const bool created = pthread_key_create(&g_secured_key, nullptr) == 0;
        g_secured_key_made.store(created, std::memory_order_release);
        return created;
    }();
    if (made && pthread_getspecific(g_secured_key)) return true;
    // Blocks of the sizes the C library will ask for, set aside and freed:
    // each then waits in this thread's own cache of free blocks, and the
    // storage made next takes it back.
    const Requests sizes = requests();
    void* library = sizes.library ? std::malloc(sizes.library) : nullptr;
    void* runtime = sizes.runtime ? std::malloc(sizes.runtime) : nullptr;
    const bool room = (library || !sizes.library) && (runtime || !sizes.runtime);
    std::free(runtime);
    std::free(library);
    if (!room) return false;
    t_storage_in_place = true;
    // Declared without side effects, so its result must be used to be made.
    abi::__cxa_eh_globals* volatile runtime_storage = abi::__cxa_get_globals();
    (void)runtime_storage;
    static const char marker = 0;
    if (made) (void)pthread_setspecific(g_secured_key, &marker);
    return true;
}

}  // namespace detail
}  // namespace tarnsim
