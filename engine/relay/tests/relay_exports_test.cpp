// relaycore.so exports exactly the proxy engine's export table: read from the dynamic symbol
// table of the built library, so a name exported by mistake (a web-log-only function, a helper
// of the trunk) shows as well as one missing.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <algorithm>
#include <set>
#include <string>


namespace relay_exports_test {
namespace {

// Names of the defined global symbols of an ELF64 shared library's .dynsym.
std::set<std::string> ExportedNames(const std::string& bytes) {
  std::set<std::string> names;
  // Too few bytes for a header, also the case of a file that could not be read, gives an empty
  // set, which the test turns into a failure of its own.
  if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  // Structures are copied out with memcpy, since nothing guarantees that an offset inside the
  // file's bytes is aligned for them.
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
  // Section headers lie at e_shoff in steps of e_shentsize. One beyond the end of the bytes comes
  // back all zero: its type is then not SHT_DYNSYM and its size is 0, so the loop below skips it
  // or takes no name from it.
  auto section = [&](size_t n) {
    Elf64_Shdr s{};
    const size_t at = header.e_shoff + n * header.e_shentsize;
    if (at + sizeof s <= bytes.size()) std::memcpy(&s, bytes.data() + at, sizeof s);
    return s;
  };
  for (size_t n = 0; n < header.e_shnum; ++n) {
    const Elf64_Shdr symbols = section(n);
    if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize != sizeof(Elf64_Sym)) continue;
    // In a .dynsym header sh_link is the index of the string table that holds its names.
    const Elf64_Shdr strings = section(symbols.sh_link);
    // The symbol count is the section size over the entry size, which the check above tied to
    // sizeof(Elf64_Sym): 240 bytes make 10 entries of 24.
    for (size_t k = 0; k < symbols.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym symbol;
      const size_t at = symbols.sh_offset + k * sizeof symbol;
      if (at + sizeof symbol > bytes.size()) break;
      std::memcpy(&symbol, bytes.data() + at, sizeof symbol);
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      // An undefined section index marks a name the library imports. Local symbols are invisible
      // to other modules; weak ones count, because the dynamic linker binds to them as to global
      // ones.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      // st_name is an offset into the string table; one past its end, or any offset when the
      // table's header came back zeroed, is dropped.
      if (symbol.st_name >= strings.sh_size) continue;
      names.insert(bytes.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

// The proxy engine's export table: shared operations, report writing and trend database, the
// operations with the proxy's own behaviour, and the proxy's own.
const std::set<std::string> kProxyExports = {
    "ACP_Register", "ACP_DeRegister", "InitGSWLibrary", "NormalizeLogPath", "LogGetNextProfile", "CVX_UpdateRealtime",
    "OLD_UpdateRealtime", "CVX_DeleteRealtimeDatabase", "CVX_AbortRealtimeAnalysis", "CVX_CalculateRealtimeReportRange",
    "CVX_GetSetString", "RemoteADT_CloseReport", "Y2K_mktime", "Y2K_mktimeEx", "GetBaseProfileInt",
    "GetModuleProfileInt", "GetBaseProfileString", "GetModuleProfileString", "WriteBaseProfileString",
    "WriteModuleProfileString", "WriteBaseProfileInt", "WriteModuleProfileInt", "CVX_GetMainPath", "CVX_GetExePath",
    "CVX_GetDatfilesPath", "CVX_FlushDNSCache", "CVX_SetProgressHWND", "CVX_SetCancelBOOL", "GetHostByName",
    "CVX_NotifyIniFileChanged", "CVX_QuerySetListChange", "HttpGetWndProc", "CVX_HTTP_Get", "CVX_GetURLErrMsg",
    "CVX_GetSummaryErrMsg", "GetLogFileStartAndEndTimes", "CVX_DeleteFiles", "CVX_DeleteTempZIPFiles", "CVX_CloseODBC",
    "DNSWndProc", "URLWndProc", "CVX_OpenURL", "CVX_CloseURL", "CVX_PeekURL", "CVX_GetURLDonePercent", "CVX_Cre8URL",
    "HTML_URL_WndProc", "CVX_GetHTML_Title", "CVX_ReadTemplateItemList", "CVX_ReadTemplateSectionList",
    "CVX_WriteTemplateItemList", "fetchvar_ReadVarData", "fetchvar_GetVarData", "glpfnDisplayReportError",
    "FreeFilterStrings", "FreeFilters", "FreeFiltersForProfile", "FilterStructToString", "FilterStringToStruct",
    "AllocateBlankFilter",
    "CVX_DoSummary", "CVX_DoRealtime", "ConstructSpindrelPath",
    "CVX_Register", "CVX_DeRegister", "CVX_Cre8Report", "CVX_PeekReport", "CVX_CloseReport",
    "ADT_GetReportDonePercent", "ADT_GetReportRecCount", "RemoteADT_Cre8Report", "RemoteADT_GetReportRecord",
    "CVX_PutSet", "CVX_DeleteSet", "CVX_InitApplicationPath", "CVX_CreateODBCTables", "FreeOneFilter",
    "CreateNewIncludeFilter", "CreateNewExcludeFilter", "MakeCopyOfFilter",
    "ProxyFastRefresh", "CVX_StripTrailingSlash", "CVX_GetTemplatePath", "CVX_GetBaseTemplatePath",
    "CVX_GetReportsPath", "CVX_GetFTPDirectory", "CreateProxyProfile", "ReadProxyProfile", "UpdateProxyProfile",
    "MakeCopyOfProxyProfile", "BuildProxyProfileFilename",
};

// What only the web-log engine exports.
const char* const kWebOnly[] = {
    "CVX_GetSet", "CVX_CreateCorvexEntry", "CVX_UpdateCorvexEntry", "CVX_DuplicateCorvexEntry", "GenerateCorvexFilePath",
    "ReadCorvexFile", "BuildLogProfileFilename", "__BuildUniqueCorvexFileName", "ConvertCorvexFileToRealTimeDir",
    "LogFastRefresh", "ADT_GetFilterOptionList", "ADT_GetErrorTxtMsg", "ADT_GetReportASCII_fh",
    "ADT_GetReportASCII_Filename", "ADT_AttachLongToReport", "ADT_ViewReportCount", "ADT_GetViewReportBufferNum",
    "ADT_GetViewReportDescPtr", "ADT_SetViewReportBuffer", "ADT_PreviousViewReportBuffer", "ADT_NextViewReportBuffer",
    "CVX_DoODBCTablesExist", "CVX_DeleteODBCDatabase", "CVX_PeekReportSteps",
};

TEST(RelaycoreExports, ExactlyTheProxyExportTable) {
  // A set silently drops a name written twice and an edit can lose one, so the count guards the
  // list itself before it is compared.
  ASSERT_EQ(kProxyExports.size(), 91u);
  // Opened at its end so that tellg gives the size. A failed open gives -1, which becomes 0,
  // leaves the string empty and ends at the check that the set is not empty.
  std::ifstream library(std::string(QV_TEST_PROGRAM_DIR) + "/relaycore.so", std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<size_t>(std::max<std::streamoff>(library.tellg(), 0)), '\0');
  library.seekg(0);
  library.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::set<std::string> exported = ExportedNames(bytes);
  ASSERT_FALSE(exported.empty()) << "relaycore.so was not read";
  EXPECT_EQ(exported, kProxyExports);
  // The equality above already rules these names out unless one is entered in kProxyExports by
  // mistake; this loop catches that case and names the function.
  for (const char* name : kWebOnly) EXPECT_EQ(exported.count(name), 0u) << name;
}

}  // namespace

}  // namespace relay_exports_test
