/*
 * Names the frames of a crash in two ways. WriteReadableStack loads libdw on demand, lets it map
 * the modules of the calling process and writes a line for each frame, allocating as it goes.
 * WriteFrameObjects walks the loaded objects with dl_iterate_phdr and, through AddObject, writes
 * those that hold a frame with their build ids into the caller's buffer, without using the heap.
 * The two share no state, and the second serves when the first returns false.
 */
#include "platform/crashstack.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <elfutils/libdwfl.h>
#include <link.h>
#include <memory>
#include <string>
#include <type_traits>
#include <unistd.h>

namespace Tarn::Platform {

namespace {

// The demangler returns memory from malloc, hence the free. When it cannot read the name, the name
// is returned as it stands.
std::string Demangled(const char *name)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

bool WriteText(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// Carries the frames into the dl_iterate_phdr callback and the text out of it. Text beyond
// capacity is cut, and size never exceeds capacity, so the subtraction in Add cannot wrap.
struct FrameObjects
{
    void *const *frames;
    int count;
    char *buffer;
    std::size_t capacity;
    std::size_t size = 0;

    void Add(const char *text, std::size_t length)
    {
        const std::size_t n = length < capacity - size ? length : capacity - size;
        std::memcpy(buffer + size, text, n);
        size += n;
    }
    void Add(const char *text) { Add(text, std::strlen(text)); }
};

bool HoldsFrame(const dl_phdr_info *info, const FrameObjects &objects)
{
    for (int h = 0; h < info->dlpi_phnum; ++h) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[h];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        // Addresses in the program headers are relative to where the object was loaded. Loaded at
        // 0x10000 with p_vaddr 0x1000 and p_memsz 0x200, the segment holds 0x11000 up to 0x111ff.
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        for (int i = 0; i < objects.count; ++i) {
            const auto pc = reinterpret_cast<std::uintptr_t>(objects.frames[i]);
            if (pc >= begin && pc < begin + segment.p_memsz) {
                return true;
            }
        }
    }
    return false;
}

void AddBuildId(const dl_phdr_info *info, FrameObjects &objects)
{
    static const char hex[] = "0123456789abcdef";
    for (int h = 0; h < info->dlpi_phnum; ++h) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[h];
        if (segment.p_type != PT_NOTE) {
            continue;
        }
        const auto *at = reinterpret_cast<const unsigned char *>(info->dlpi_addr + segment.p_vaddr);
        const unsigned char *end = at + segment.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto *note = reinterpret_cast<const ElfW(Nhdr) *>(at);
            const unsigned char *name = at + sizeof(ElfW(Nhdr));
            // Name and descriptor are each padded to a multiple of 4: a length of 4 stays 4, one
            // of 5 takes 8. Both steps must round, or the next note would be read from the wrong
            // place.
            const unsigned char *desc = name + ((note->n_namesz + 3) & ~3U);
            // The length of 4 includes the zero after GNU, which the comparison covers too.
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                objects.Add(" build-id ");
                for (unsigned i = 0; i < note->n_descsz; ++i) {
                    // High half first: the byte 0xa5 becomes a5, so 20 bytes give 40 digits.
                    const char digits[2] = {hex[desc[i] >> 4], hex[desc[i] & 15]};
                    objects.Add(digits, 2);
                }
                return;
            }
            at = desc + ((note->n_descsz + 3) & ~3U);
        }
    }
}

// Returns 0 in every case, as any other value would end the walk before the remaining objects are
// seen.
int AddObject(dl_phdr_info *info, std::size_t, void *data)
{
    auto &objects = *static_cast<FrameObjects *>(data);
    if (!HoldsFrame(info, objects)) {
        return 0;
    }
    objects.Add(info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : "(the program)");
    AddBuildId(info, objects);
    objects.Add("\n");
    return 0;
}

// libdw, loaded only by the child that works out a stack: linked to the program, it and what it needs
// would stay resident for the whole run.
struct Libdw
{
    // decltype takes just the type from the header, so the program does not refer to the functions
    // and needs no link to the library.
    decltype(&dwfl_begin) begin = nullptr;
    decltype(&dwfl_end) end = nullptr;
    decltype(&dwfl_linux_proc_report) procReport = nullptr;
    decltype(&dwfl_report_end) reportEnd = nullptr;
    decltype(&dwfl_addrmodule) addrModule = nullptr;
    decltype(&dwfl_module_addrname) moduleAddrName = nullptr;
    decltype(&dwfl_module_getsrc) moduleGetSrc = nullptr;
    decltype(&dwfl_lineinfo) lineInfo = nullptr;
    decltype(&dwfl_module_info) moduleInfo = nullptr;
    decltype(&dwfl_linux_proc_find_elf) procFindElf = nullptr;
    decltype(&dwfl_standard_find_debuginfo) standardFindDebugInfo = nullptr;

    // False when the library or one of its functions is missing.
    bool Load()
    {
        // RTLD_NOW makes a library with unresolved symbols fail here, where the caller can still
        // fall back, and not at some later call.
        void *const library = dlopen("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return false;
        }
        const auto resolve = [library](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        return resolve(begin, "dwfl_begin") && resolve(end, "dwfl_end") &&
               resolve(procReport, "dwfl_linux_proc_report") && resolve(reportEnd, "dwfl_report_end") &&
               resolve(addrModule, "dwfl_addrmodule") && resolve(moduleAddrName, "dwfl_module_addrname") &&
               resolve(moduleGetSrc, "dwfl_module_getsrc") && resolve(lineInfo, "dwfl_lineinfo") &&
               resolve(moduleInfo, "dwfl_module_info") && resolve(procFindElf, "dwfl_linux_proc_find_elf") &&
               resolve(standardFindDebugInfo, "dwfl_standard_find_debuginfo");
    }
};

} // namespace

bool WriteReadableStack(void *const *frames, int count, int fd)
{
    Libdw dw;
    if (!dw.Load()) {
        return false;
    }
    static char *debugInfoPath = nullptr;
    const Dwfl_Callbacks callbacks = {dw.procFindElf, dw.standardFindDebugInfo, nullptr, &debugInfoPath};
    Dwfl *dwfl = dw.begin(&callbacks);
    if (dwfl == nullptr) {
        return false;
    }
    // The child's own pid serves: a forked copy has the same objects at the same addresses as the
    // crashed process, so the frames fit its map.
    if (dw.procReport(dwfl, getpid()) != 0 || dw.reportEnd(dwfl, nullptr, nullptr) != 0) {
        dw.end(dwfl);
        return false;
    }
    bool written = true;
    for (int i = 0; i < count && written; ++i) {
        // A return address lies after its call; the one before it is the call's line.
        const Dwarf_Addr pc = reinterpret_cast<Dwarf_Addr>(frames[i]) - (i > 0 ? 1 : 0);
        Dwfl_Module *module = dw.addrModule(dwfl, pc);
        const char *symbol = module != nullptr ? dw.moduleAddrName(module, pc) : nullptr;
        std::string line = "#" + std::to_string(i) + ' ' + (symbol != nullptr ? Demangled(symbol) : "??");
        int lineNumber = 0;
        Dwfl_Line *source = module != nullptr ? dw.moduleGetSrc(module, pc) : nullptr;
        if (const char *file = source != nullptr
                                   ? dw.lineInfo(source, nullptr, &lineNumber, nullptr, nullptr, nullptr)
                                   : nullptr) {
            line += " at " + std::string(file) + ':' + std::to_string(lineNumber);
        }
        Dwarf_Addr start = 0;
        const char *object = module != nullptr ? dw.moduleInfo(module, nullptr, &start, nullptr, nullptr,
                                                               nullptr, nullptr, nullptr)
                                               : nullptr;
        if (object != nullptr) {
            char offset[32];
            // The offset does not depend on where the object was loaded: pc 0x11234 in a module
            // starting at 0x10000 gives +0x1234.
            std::snprintf(offset, sizeof offset, "+0x%llx", static_cast<unsigned long long>(pc - start));
            line += " in " + std::string(object) + offset;
        }
        written = WriteText(fd, line + '\n');
    }
    dw.end(dwfl);
    return written;
}

std::size_t WriteFrameObjects(void *const *frames, int count, char *buffer, std::size_t capacity)
{
    FrameObjects objects{frames, count, buffer, capacity};
    dl_iterate_phdr(AddObject, &objects);
    return objects.size;
}

} // namespace Tarn::Platform
