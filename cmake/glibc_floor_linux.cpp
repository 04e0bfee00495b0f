// What the static C++ runtime and unwinder of this compiler ask of the C
// library beyond glibc 2.31, the oldest C library the Linux program is built
// to run on (cmake/glibc-sysroot.cmake), and a module loader that keeps
// glibc 2.31's libdl out of the process. Linked into the executables of that
// build only; the runtime's two get the same answers as from the newer C
// library, by means glibc 2.31 has.

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdint>

extern "C" {

// glibc 2.32 keeps this flag set while a process has a single thread, and
// the C++ runtime then skips atomic instructions on reference counts. A flag
// that always says "threads may exist" makes them always atomic: correct at
// a cost of a few cycles, and the program's own code was compiled against
// headers without the flag, where the runtime checks for threads as before.
char __libc_single_threaded = 0;

// glibc 2.35's lookup of the object that holds a code address, which the
// unwinder asks for every frame it walks through while an exception
// propagates. It has no other way when this fails, so a stand-in must
// answer correctly: it walks the loaded objects' program headers, as the
// unwinder itself did before glibc had the call. The layout is glibc's on
// x86-64 and aarch64 (no data base, no entry count).
struct dl_find_object {
    unsigned long long dlfo_flags;
    void* dlfo_map_start;
    void* dlfo_map_end;
    struct link_map* dlfo_link_map;
    void* dlfo_eh_frame;
    unsigned long long dlfo_reserved[7];
};

int _dl_find_object(void* address, dl_find_object* result);

// glibc 2.31 keeps dlopen and its companions in libdl, one more library to
// load at every start (from 2.34 an empty stand-in). Only OpenSSL's module
// loader refers to them, and the program loads no module: it reads no
// OpenSSL configuration and uses the built-in provider alone. So the
// loader refuses every module, and the process never maps libdl.
void* dlopen(const char*, int) noexcept { return nullptr; }
void* dlsym(void*, const char*) noexcept { return nullptr; }
int dlclose(void*) noexcept { return -1; }
char* dlerror() noexcept {
    static char message[] = "this program loads no modules";
    return message;
}
int dladdr(const void*, Dl_info*) noexcept { return 0; }

}  // extern "C"

namespace {

struct ObjectSearch {
    std::uintptr_t address;
    dl_find_object* result;
    bool found;
};

int visitObject(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<ObjectSearch*>(data);
    std::uintptr_t low = UINTPTR_MAX;
    std::uintptr_t high = 0;
    bool inside = false;
    void* ehFrame = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        if (header.p_type == PT_LOAD) {
            std::uintptr_t end = start + header.p_memsz;
            if (start < low) low = start;
            if (end > high) high = end;
            if (search->address >= start && search->address < end) inside = true;
        } else if (header.p_type == PT_GNU_EH_FRAME) {
            ehFrame = reinterpret_cast<void*>(start);
        }
    }
    if (!inside) return 0;
    *search->result = dl_find_object{};
    search->result->dlfo_map_start = reinterpret_cast<void*>(low);
    search->result->dlfo_map_end = reinterpret_cast<void*>(high);
    search->result->dlfo_eh_frame = ehFrame;
    search->found = true;
    return 1;
}

}  // namespace

int _dl_find_object(void* address, dl_find_object* result) {
    ObjectSearch search{reinterpret_cast<std::uintptr_t>(address), result, false};
    dl_iterate_phdr(visitObject, &search);
    return search.found ? 0 : -1;
}
