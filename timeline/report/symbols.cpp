#include "report/symbols.h"

#include <elfutils/libdwfl.h>

#include <cstdlib>
#include <cxxabi.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace timeline {

// The functions of libdw that the lookup takes, found in it when it is loaded.
struct Symbols::Library {
    void* handle = nullptr;
    decltype(&dwfl_begin) begin = nullptr;
    decltype(&dwfl_end) end = nullptr;
    decltype(&dwfl_report_begin_add) report_begin = nullptr;
    decltype(&dwfl_report_end) report_end = nullptr;
    decltype(&dwfl_report_elf) report_elf = nullptr;
    decltype(&dwfl_linux_proc_find_elf) find_elf = nullptr;
    decltype(&dwfl_addrmodule) module_at = nullptr;
    decltype(&dwfl_module_addrinfo) symbol_at = nullptr;
    decltype(&dwfl_module_getsrc) line_at = nullptr;
    decltype(&dwfl_lineinfo) line_info = nullptr;
    decltype(&dwfl_module_nextcu) next_unit = nullptr;
    decltype(&dwarf_getsrclines) unit_lines = nullptr;
    decltype(&dwarf_onesrcline) unit_line = nullptr;
    decltype(&dwarf_lineaddr) line_address = nullptr;
    decltype(&dwarf_lineendsequence) line_ends = nullptr;
    decltype(&dwarf_lineno) line_number = nullptr;
    decltype(&dwarf_linesrc) line_file = nullptr;
    decltype(&dwfl_module_build_id) build_id = nullptr;
    Dwfl_Callbacks callbacks{};

    template <typename Function>
    bool find(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(dlsym(handle, name));
        return function != nullptr;
    }
};

namespace {

// libdwfl's two searches for a module's debug information, for local_debuginfo.
struct {
    decltype(&dwfl_standard_find_debuginfo) standard = nullptr;
    decltype(&dwfl_build_id_find_debuginfo) by_id = nullptr;
} debuginfo;

bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// A module's debug information from the files on this machine only: by its build ID, where
// distributions' debug packages put it, or by its debug link where that names a file in one of
// the places libdwfl looks (beside the module, in .debug there, under /usr/lib/debug). libdwfl's
// own search would then load its debuginfod client, and some thirty libraries with it, about
// 10 ms at the end of every run of a program without debug information.
int local_debuginfo(Dwfl_Module* module, void** data, const char* name, Dwarf_Addr base,
                    const char* file, const char* link, GElf_Word crc, char** found)
{
    const int by_id = debuginfo.by_id(module, data, name, base, file, link, crc, found);
    if (by_id >= 0 || link == nullptr || file == nullptr)
        return by_id;
    std::string directory = file;
    directory.erase(directory.rfind('/') + 1);
    if (!exists(directory + link) && !exists(directory + ".debug/" + link) &&
        !exists("/usr/lib/debug" + directory + link))
        return -1;
    return debuginfo.standard(module, data, name, base, file, link, crc, found);
}

}  // namespace

Symbols::Symbols()
{
    auto* library = new Library;
    library->handle = dlopen("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library->handle == nullptr) {
        unavailable_ = "libdw.so.1 cannot be loaded (install libdw1)";
        delete library;
        return;
    }
    library_ = library;
    if (!library->find(library->begin, "dwfl_begin") || !library->find(library->end, "dwfl_end") ||
        !library->find(library->report_begin, "dwfl_report_begin_add") ||
        !library->find(library->report_end, "dwfl_report_end") ||
        !library->find(library->report_elf, "dwfl_report_elf") ||
        !library->find(library->find_elf, "dwfl_linux_proc_find_elf") ||
        !library->find(debuginfo.standard, "dwfl_standard_find_debuginfo") ||
        !library->find(debuginfo.by_id, "dwfl_build_id_find_debuginfo") ||
        !library->find(library->module_at, "dwfl_addrmodule") ||
        !library->find(library->symbol_at, "dwfl_module_addrinfo") ||
        !library->find(library->line_at, "dwfl_module_getsrc") ||
        !library->find(library->line_info, "dwfl_lineinfo") ||
        !library->find(library->next_unit, "dwfl_module_nextcu") ||
        !library->find(library->unit_lines, "dwarf_getsrclines") ||
        !library->find(library->unit_line, "dwarf_onesrcline") ||
        !library->find(library->line_address, "dwarf_lineaddr") ||
        !library->find(library->line_ends, "dwarf_lineendsequence") ||
        !library->find(library->line_number, "dwarf_lineno") ||
        !library->find(library->line_file, "dwarf_linesrc") ||
        !library->find(library->build_id, "dwfl_module_build_id")) {
        unavailable_ = "libdw.so.1 lacks a function of libdwfl";
        return;
    }
    library->callbacks.find_elf = library->find_elf;
    library->callbacks.find_debuginfo = local_debuginfo;
    dwfl_ = library->begin(&library->callbacks);
    if (dwfl_ == nullptr)
        unavailable_ = "libdwfl cannot begin";
}

Symbols::~Symbols()
{
    if (library_ == nullptr)
        return;
    if (dwfl_ != nullptr)
        library_->end(static_cast<Dwfl*>(dwfl_));
    for (const auto& [path, file] : files_) {
        if (file != nullptr)
            library_->end(static_cast<Dwfl*>(file));
    }
    // libdw stays loaded, as the process is ending: unmapping it and the five libraries it brings
    // makes the kernel interrupt every processor where a thread of the runtime still spins for a
    // next region, which took a run of forkjoin's team of eight from 9 ms to 16 ms.
    delete library_;
}

// The source line of `address` from the line tables of the module's units, one by one: libdw's own
// lookup goes by the units' address ranges, which it cannot read in some units of clang's
// DWARF 5 (clang 14's, without .debug_aranges). The file, and the line in `number`; none if no
// table has the address.
const char* Symbols::unit_line(void* of, std::uint64_t address, int& number) const
{
    auto* module = static_cast<Dwfl_Module*>(of);
    Dwarf_Addr bias = 0;
    for (Dwarf_Die* unit = library_->next_unit(module, nullptr, &bias); unit != nullptr;
         unit = library_->next_unit(module, unit, &bias)) {
        Dwarf_Lines* lines = nullptr;
        std::size_t count = 0;
        if (library_->unit_lines(unit, &lines, &count) != 0)
            continue;
        const Dwarf_Addr wanted = address - bias;
        // A row holds the addresses up to the next row's, unless it ends its sequence.
        for (std::size_t row = 0; row + 1 < count; ++row) {
            Dwarf_Line* here = library_->unit_line(lines, row);
            Dwarf_Line* next = library_->unit_line(lines, row + 1);
            Dwarf_Addr from = 0;
            Dwarf_Addr to = 0;
            bool ends = false;
            if (library_->line_address(here, &from) != 0 ||
                library_->line_address(next, &to) != 0 || library_->line_ends(here, &ends) != 0 ||
                ends || wanted < from || wanted >= to)
                continue;
            if (library_->line_number(here, &number) != 0)
                return nullptr;
            return library_->line_file(here, nullptr, nullptr);
        }
    }
    return nullptr;
}

// Only the modules that hold what is named are read: reporting every module of the process to
// libdwfl took a third of a millisecond at every run's end. The loader's own record of the module
// covers its zero-initialised data too, which lies past its file in a mapping of its own.
void* Symbols::module_of(std::uint64_t address) const
{
    if (dwfl_ == nullptr)
        return nullptr;
    auto* dwfl = static_cast<Dwfl*>(dwfl_);
    if (Dwfl_Module* module = library_->module_at(dwfl, address))
        return module;
    Dl_info info{};
    link_map* loaded = nullptr;
    // A recorded address, which only the loader's look-up takes as a pointer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto* pointer = reinterpret_cast<const void*>(address);
    if (dladdr1(pointer, &info, reinterpret_cast<void**>(&loaded), RTLD_DL_LINKMAP) == 0 ||
        loaded == nullptr)
        return nullptr;
    // The program's own entry has no name.
    const char* file = loaded->l_name[0] != '\0' ? loaded->l_name : "/proc/self/exe";
    library_->report_begin(dwfl);
    Dwfl_Module* module = library_->report_elf(dwfl, file, file, -1, loaded->l_addr, true);
    library_->report_end(dwfl, nullptr, nullptr);
    return module;
}

std::string Symbols::symbol(std::uint64_t address, std::uint64_t* in_symbol) const
{
    return symbol_at(module_of(address), address, in_symbol);
}

std::string Symbols::symbol_at(void* of, std::uint64_t address, std::uint64_t* in_symbol) const
{
    auto* module = static_cast<Dwfl_Module*>(of);
    if (module == nullptr)
        return "";
    GElf_Off offset = 0;
    GElf_Sym symbol{};
    const char* name =
        library_->symbol_at(module, address, &offset, &symbol, nullptr, nullptr, nullptr);
    // Past the symbol's end, the address is not its.
    if (name == nullptr || (symbol.st_size != 0 && offset >= symbol.st_size))
        return "";
    if (in_symbol != nullptr)
        *in_symbol = offset;
    return name;
}

Symbols::Code Symbols::code(std::uint64_t address) const
{
    return code_at(module_of(address), address);
}

Symbols::Code Symbols::code_in_file(const std::string& path, const std::string& build_id,
                                    std::uint64_t offset) const
{
    if (dwfl_ == nullptr)
        return {};
    const auto [at, fresh] = files_.emplace(path, nullptr);
    if (fresh) {
        Dwfl* file = library_->begin(&library_->callbacks);
        Dwfl_Module* module = nullptr;
        if (file != nullptr) {
            library_->report_begin(file);
            module = library_->report_elf(file, path.c_str(), path.c_str(), -1, 0, false);
            library_->report_end(file, nullptr, nullptr);
        }
        const unsigned char* bits = nullptr;
        GElf_Addr where = 0;
        const int length =
            module != nullptr ? library_->build_id(module, &bits, &where) : -1;
        std::string found;
        static const char digits[] = "0123456789abcdef";
        for (int index = 0; index < length; ++index) {
            found += digits[bits[index] >> 4];
            found += digits[bits[index] & 0xF];
        }
        if (module != nullptr && (build_id.empty() || found == build_id))
            at->second = file;
        else if (file != nullptr)
            library_->end(file);
    }
    if (at->second == nullptr)
        return {};
    return code_at(library_->module_at(static_cast<Dwfl*>(at->second), offset), offset);
}

Symbols::Code Symbols::code_at(void* of, std::uint64_t address) const
{
    Code code;
    const std::string mangled = symbol_at(of, address, &code.offset);
    if (mangled.empty())
        return code;
    auto* module = static_cast<Dwfl_Module*>(of);
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    code.function = status == 0 && demangled != nullptr ? demangled : mangled;
    std::free(demangled);  // NOLINT(cppcoreguidelines-no-malloc): __cxa_demangle's own
    Dwfl_Line* line = library_->line_at(module, address);
    int number = 0;
    const char* file =
        line != nullptr ? library_->line_info(line, nullptr, &number, nullptr, nullptr, nullptr)
                        : unit_line(module, address, number);
    if (file == nullptr || number <= 0)
        return code;
    const std::string path = file;
    const std::size_t slash = path.rfind('/');
    code.file = slash == std::string::npos ? path : path.substr(slash + 1);
    code.line = static_cast<unsigned>(number);
    return code;
}

}  // namespace timeline
