// The library's dynamic symbol table holds exactly the VMath_ functions.
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Defined global and weak symbols of the ELF file's .dynsym.
std::set<std::string> definedDynamicSymbols(const std::string& file)
{
    // Reads the whole file into memory; a file that cannot be opened gives an empty vector, which
    // the size check below turns into an empty set.
    std::ifstream f(file, std::ios::binary);
    const std::vector<char> b{std::istreambuf_iterator<char>(f), {}};
    std::set<std::string> out;
    // A file shorter than a 64-bit ELF header, or one without the ELF magic and the 64-bit class,
    // gives an empty set. The test then reports every expected name as missing instead of reading
    // garbage.
    if (b.size() < sizeof(Elf64_Ehdr))
        return out;
    Elf64_Ehdr eh;
    std::memcpy(&eh, b.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return out;
    // Reads section header i from the table at e_shoff, stepping by the e_shentsize the header
    // gives. A header that would end past the buffer comes back zero-filled, and its type SHT_NULL
    // makes the loop skip it.
    auto section = [&](size_t i) {
        Elf64_Shdr sh{};
        const size_t off = eh.e_shoff + i * eh.e_shentsize;
        if (off + sizeof sh <= b.size())
            std::memcpy(&sh, b.data() + off, sizeof sh);
        return sh;
    };
    // Only SHT_DYNSYM sections are read; their sh_link is the index of the string table that holds
    // the symbol names.
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        if (sh.sh_type != SHT_DYNSYM)
            continue;
        const Elf64_Shdr str = section(sh.sh_link);
        // Steps one Elf64_Sym at a time and stops before any partial entry at the end of sh_size.
        for (size_t off = sh.sh_offset; off + sizeof(Elf64_Sym) <= sh.sh_offset + sh.sh_size;
             off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, b.data() + off, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            // Drops undefined symbols (imports the library calls), local bindings and unnamed
            // entries, so only what the library itself defines and exposes is counted. The
            // all-zero null symbol at index 0 falls out here too.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) || sym.st_name == 0)
                continue;
            // st_name is a byte offset into the linked string table, and the name runs to its
            // terminating NUL.
            out.insert(std::string(b.data() + str.sh_offset + sym.st_name));
        }
    }
    return out;
}

TEST(VMathExports, ExactlyTheDocumentedFunctions)
{
    // A sorted set, so std::set_difference can compare it with the result directly.
    const std::set<std::string> expected = {
        "VMath_AddConst",
        "VMath_SubConst",
        "VMath_MulConst",
        "VMath_DivConst",
        "VMath_Add",
        "VMath_Sub",
        "VMath_Mul",
        "VMath_AddProductConst",
        "VMath_AddProduct",
        "VMath_Abs",
        "VMath_Sqr",
        "VMath_Sqrt",
        "VMath_Cubrt",
        "VMath_Exp",
        "VMath_Ln",
        "VMath_Arctan",
        "VMath_Flip",
        "VMath_Normalize",
        "VMath_SortAscend",
        "VMath_SortDescend",
        "VMath_SortIndexAscend",
        "VMath_SortIndexDescend",
        "VMath_Magnitude",
        "VMath_Phase",
        "VMath_PowerSpectrum",
        "VMath_AddConst_16s",
        "VMath_SubConst_16s",
        "VMath_MulConst_16s",
        "VMath_DivConst_16s",
        "VMath_Add_16s",
        "VMath_Sub_16s",
        "VMath_Mul_16s",
        "VMath_AddProduct_16s",
        "VMath_SubConst_16s_I",
        "VMath_Abs_16s",
        "VMath_Abs_16s_I",
        "VMath_Sqr_16s",
        "VMath_Sqrt_16s",
        "VMath_Exp_16s",
        "VMath_Ln_16s",
        "VMath_Normalize_16s",
        "VMath_SortAscend_16s",
        "VMath_SortDescend_16s",
        "VMath_SortIndexAscend_16s",
        "VMath_SortIndexDescend_16s",
        "VMath_Magnitude_16s",
        "VMath_Phase_16s",
        "VMath_PowerSpectrum_16s",
        "VMath_Sum",
        "VMath_Max",
        "VMath_Min",
        "VMath_MaxIndex",
        "VMath_MinIndex",
        "VMath_MaxAbs",
        "VMath_MinAbs",
        "VMath_MaxAbsIndex",
        "VMath_MinAbsIndex",
        "VMath_Mean",
        "VMath_StdDev",
        "VMath_MeanStdDev",
        "VMath_NormC",
        "VMath_NormL1",
        "VMath_NormL2",
        "VMath_DotProd",
        "VMath_Sum_16s",
        "VMath_Max_16s",
        "VMath_Min_16s",
        "VMath_MaxIndex_16s",
        "VMath_MinIndex_16s",
        "VMath_MaxAbs_16s",
        "VMath_MinAbs_16s",
        "VMath_MaxAbsIndex_16s",
        "VMath_MinAbsIndex_16s",
        "VMath_Mean_16s",
        "VMath_StdDev_16s",
        "VMath_MeanStdDev_16s",
        "VMath_NormC_16s",
        "VMath_NormL1_16s",
        "VMath_NormL2_16s",
        "VMath_DotProd_16s",
        "VMath_SumWindows_16s",
        "VMath_Convolve",
        "VMath_FFTCreate",
        "VMath_FFTDestroy",
        "VMath_FFTFwd",
        "VMath_FFTInv",
        "VMath_LoadMatlabFile",
        "VMath_SaveMatlabFile",
        "VMath_SaveError",
        "VMath_Version",
    };
    // Checks the list itself: a name dropped or written twice in the literal changes the set's
    // size and fails here before the library is read.
    ASSERT_EQ(expected.size(), 90u);
    const std::set<std::string> actual = definedDynamicSymbols(ZOZAZE_LIB_PATH);
    std::vector<std::string> missing, extra;
    // missing gets expected names the library does not define; extra gets defined exports that are
    // not on the list. Both must be empty.
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "missing: " << ::testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << "exported beyond the list: " << ::testing::PrintToString(extra);
}

} // namespace
