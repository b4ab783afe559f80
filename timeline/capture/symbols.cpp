/*
 * Turns an address in the running process into the name of the symbol there, through libdwfl,
 * which is loaded at run time instead of linked. The constructor loads the library, looks up its
 * functions and reports the process's modules once; `symbol` then only queries that session, so a
 * module loaded later is not known to it. Where a step of the set-up fails, `unavailable_` holds
 * the reason, `dwfl_` is not set and each lookup gives an empty string.
 */
#include "capture/symbols.h"

#include <elfutils/libdwfl.h>

#include <dlfcn.h>
#include <unistd.h>

namespace timeline {

// The functions of libdw that the lookup takes, found in it when it is loaded.
struct Symbols::Library {
    void* handle = nullptr;
    decltype(&dwfl_begin) begin = nullptr;
    decltype(&dwfl_end) end = nullptr;
    decltype(&dwfl_report_begin) report_begin = nullptr;
    decltype(&dwfl_report_end) report_end = nullptr;
    decltype(&dwfl_linux_proc_report) proc_report = nullptr;
    decltype(&dwfl_linux_proc_find_elf) find_elf = nullptr;
    decltype(&dwfl_standard_find_debuginfo) find_debuginfo = nullptr;
    decltype(&dwfl_addrmodule) module_at = nullptr;
    decltype(&dwfl_module_addrinfo) symbol_at = nullptr;
    decltype(&dwfl_getmodules) modules = nullptr;
    // The session made by `begin` keeps a pointer to these, so they live here, on the heap, until
    // after `end`.
    Dwfl_Callbacks callbacks{};

    template <typename Function>
    bool find(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(dlsym(handle, name));
        return function != nullptr;
    }
};

Symbols::Symbols()
{
    auto* library = new Library;
    library->handle = dlopen("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library->handle == nullptr) {
        unavailable_ = "libdw.so.1 cannot be loaded (install libdw1)";
        delete library;
        return;
    }
    // Owned by the object from here on: the failures below just return, and the destructor closes
    // and frees it.
    library_ = library;
    if (!library->find(library->begin, "dwfl_begin") || !library->find(library->end, "dwfl_end") ||
        !library->find(library->report_begin, "dwfl_report_begin") ||
        !library->find(library->report_end, "dwfl_report_end") ||
        !library->find(library->proc_report, "dwfl_linux_proc_report") ||
        !library->find(library->find_elf, "dwfl_linux_proc_find_elf") ||
        !library->find(library->find_debuginfo, "dwfl_standard_find_debuginfo") ||
        !library->find(library->module_at, "dwfl_addrmodule") ||
        !library->find(library->symbol_at, "dwfl_module_addrinfo") ||
        !library->find(library->modules, "dwfl_getmodules")) {
        unavailable_ = "libdw.so.1 lacks a function of libdwfl";
        return;
    }
    library->callbacks.find_elf = library->find_elf;
    library->callbacks.find_debuginfo = library->find_debuginfo;
    Dwfl* dwfl = library->begin(&library->callbacks);
    if (dwfl == nullptr) {
        unavailable_ = "libdwfl cannot begin";
        return;
    }
    // Modules can be looked up only once the report has ended, so it is ended even where reading
    // them failed.
    library->report_begin(dwfl);
    const int reported = library->proc_report(dwfl, getpid());
    library->report_end(dwfl, nullptr, nullptr);
    if (reported != 0) {
        library->end(dwfl);
        unavailable_ = "libdwfl cannot read the process's modules";
        return;
    }
    dwfl_ = dwfl;
}

Symbols::~Symbols()
{
    if (library_ == nullptr)
        return;
    // The session goes first: `end` is code of the library that `dlclose` may unmap.
    if (dwfl_ != nullptr)
        library_->end(static_cast<Dwfl*>(dwfl_));
    dlclose(library_->handle);
    delete library_;
}

std::string Symbols::symbol(std::uint64_t address) const
{
    if (dwfl_ == nullptr)
        return "";
    auto* dwfl = static_cast<Dwfl*>(dwfl_);
    Dwfl_Module* module = library_->module_at(dwfl, address);
    // A module's zero-initialised data past its file, as a large .bss is, lies in an anonymous
    // mapping after the module's own, which the process's maps do not name: it is the module's
    // that begins last below the address, and one of its symbols holds it.
    const bool beyond = module == nullptr;
    if (beyond) {
        struct Below {
            Dwarf_Addr address;
            Dwarf_Addr start;
            Dwfl_Module* module;
        } below{address, 0, nullptr};
        library_->modules(
            dwfl,
            [](Dwfl_Module* candidate, void**, const char*, Dwarf_Addr start, void* argument) {
                auto* best = static_cast<Below*>(argument);
                // With modules at 0x1000, 0x5000 and 0x9000, address 0x7000 takes the first, then
                // the second, and passes over the third, which begins above it.
                if (start <= best->address && start >= best->start) {
                    best->start = start;
                    best->module = candidate;
                }
                return static_cast<int>(DWARF_CB_OK);
            },
            &below, 0);
        module = below.module;
    }
    if (module == nullptr)
        return "";
    GElf_Off offset = 0;
    GElf_Sym symbol{};
    const char* name =
        library_->symbol_at(module, address, &offset, &symbol, nullptr, nullptr, nullptr);
    // The nearest symbol below may end before the address. Past the module's mapping that is no
    // match: with a size of 0x100, offset 0xff is inside and 0x100 is not.
    if (name == nullptr || (beyond && offset >= symbol.st_size))
        return "";
    return name;
}

}  // namespace timeline
