/*
 * Leads the user through an import: finds and checks the old folder, measures what it holds, lets
 * the user choose items and runs their steps in order. ImportWinMain drives this and fills the
 * ImportContext the steps share. The work is done on the calling thread, so the please-wait window
 * gets its messages when a status or file name is set. The journal is loaded after the choice and
 * before the first step, as the steps look in it for finished work.
 */
#include "import_program.h"

#include <sys/stat.h>

#include <cstdlib>

#include "chooser.h"
#include "hitcore/engine.h"
#include "import_log.h"
#include "qvwin/qvpath.h"
#include "single_instance.h"

namespace intake {

// Declared here because SetImportFile calls it ahead of its definition.
void PumpWaitingMessages();

namespace {

constexpr const char kCaption[] = "Zovevevuv Import Program";

HINSTANCE g_instance = nullptr;
// Null while no please-wait window is up; SetImportStatus and SetImportFile then do nothing. It
// must be cleared whenever the window is destroyed.
HWND g_pleaseWait = nullptr;

std::string PrevIni() { return qvp::JoinPath(qvp::ProgramDir(), "QV_PREV.INI"); }

std::string ReadPrev(const char* key, const char* fallback) {
  char value[MAX_PATH] = "";
  GetPrivateProfileStringA("Previous", key, fallback, value, sizeof value, PrevIni().c_str());
  return value;
}

// Resolves links and dots so that two spellings of one folder compare equal. A path that cannot be
// resolved, such as one that does not exist, is used in its native form. Trailing slashes go, save
// for "/" itself.
std::string Canonical(const std::string& path) {
  std::string out = qvp::NativePath(path);
  if (char* real = realpath(out.c_str(), nullptr)) {
    out = real;
    std::free(real);
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The program folder and the data folder are where the import writes: never its source.
bool IsCurrentFolder(const std::string& folder) {
  const std::string c = Canonical(folder);
  return c == Canonical(qvp::ProgramDir()) || c == Canonical(qvp::DataDir());
}

// Quotes come off after the outer blanks and each end by itself, so a lone quote goes too, while
// blanks inside the quotes stay.
std::string Unquoted(std::string text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (!text.empty() && text.front() == '"') text.erase(0, 1);
  if (!text.empty() && text.back() == '"') text.pop_back();
  return text;
}

int Say(const std::string& text, UINT type = MB_OK) { return MessageBoxA(nullptr, text.c_str(), kCaption, type); }

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An older copy of the main program holds its folder's single-instance lock while it runs.
bool OldProgramRunning(const std::string& oldFolder) {
  host::SingleInstance probe(host::InstancePlaceOf(oldFolder));
  // The probe is closed whatever the outcome, so that the import does not itself keep the old
  // folder's lock.
  const host::LockState state = probe.Acquire(false);
  probe.Close();
  return state == host::LockState::kHeld;
}

INT_PTR CALLBACK PleaseWaitDlg(HWND, UINT message, WPARAM, LPARAM) {
  // Its Cancel button is not acted on: a step stopped midway would leave half an item.
  return message == WM_INITDIALOG || message == WM_COMMAND;
}

void SetImportFile(const std::string& path) {
  if (!g_pleaseWait) return;
  // Keeps the end of a long path, where the file name is: 60 characters become "..." and the last
  // 41, 44 in all, while 48 are shown whole.
  const std::string shown = path.size() > 48 ? "..." + path.substr(path.size() - 41) : path;
  SetDlgItemTextA(g_pleaseWait, kPleaseWaitFile, shown.c_str());
  PumpWaitingMessages();
}

}  // namespace

// The command line wins over the INI file. An empty result has two meanings, told apart by
// sameAsProgram: the folder found is the current one, or none was found. The caller must test the
// flag first.
std::string FindOldFolder(const std::string& commandLine, bool* sameAsProgram) {
  *sameAsProgram = false;
  std::string folder = Unquoted(commandLine);
  if (folder.empty()) {
    folder = ReadPrev("InstallPath", "");
    // InstallPath may name the current installation itself; only then is InstallPath2 tried.
    if (!folder.empty() && IsCurrentFolder(folder)) folder = ReadPrev("InstallPath2", "");
  }
  // A folder given on the command line is checked too: importing a folder into itself would
  // append its lists to themselves and double its profiles and reports.
  if (!folder.empty() && IsCurrentFolder(folder)) {
    *sameAsProgram = true;
    return {};
  }
  return folder;
}

// Only "Other", in upper or lower case, means the newer layout; a missing entry reads as "Older".
bool IsNewerLayout() { return qvp::EqualNoCase(ReadPrev("Version", "Older"), "Other"); }

// The dialog is modeless and the call returns at once, so the caller can go on working. With modal
// set the owner is disabled, and the caller must enable it again when the dialog is done with. On
// null the owner is left as it was.
HWND DisplayPleaseWait(HWND owner, DLGPROC procedure, LPARAM, BOOL modal) {
  HWND dialog = CreateDialogParamA(g_instance, MAKEINTRESOURCEA(kPleaseWaitDialog), owner, procedure, 0);
  if (!dialog) return nullptr;
  if (modal && owner) EnableWindow(owner, FALSE);
  ShowWindow(dialog, SW_SHOW);
  return dialog;
}

void SetImportStatus(const char* text) {
  if (!g_pleaseWait) return;
  SetDlgItemTextA(g_pleaseWait, kPleaseWaitText, text);
  PumpWaitingMessages();
}

// Handles what is queued and returns without waiting. No other message loop runs here during the
// steps, so without these calls the please-wait window would not repaint its new text.
void PumpWaitingMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void RunImportSteps(ImportContext& ctx, const ImportChoice& choice, const std::function<void(const char*)>& status) {
  struct Step {
    ImportItem item;
    const char* text;
    // False for the two list steps, which log full result lines of their own and need no heading.
    bool logged;
    void (*run)(ImportContext&);
  };
  // Profiles and reports come before the schedule and the trend databases, which look them up.
  static constexpr Step kSteps[] = {
      {kAdViews, "Importing advertising database", false, ImportAdViews},
      {kIntranet, "Importing intranet database", false, ImportIntranet},
      {kProfiles, "Importing profiles", true, ImportProfiles},
      {kReports, "Importing memorized reports", true, ImportMemorizedReports},
      {kSchedule, "Importing scheduled events", true, ImportSchedule},
      {kSettings, "Importing program settings", true, ImportSettings},
      {kSpindrel, "Importing Spindrel databases", true, ImportSpindrel},
  };
  for (const Step& step : kSteps) {
    // A later step is not held back when an earlier one it draws on is unchecked.
    if (!choice.checked[step.item]) continue;
    if (status) status(step.text);
    if (step.logged) AppendImportLog(step.text);
    step.run(ctx);
  }
}

int ImportWinMain(HINSTANCE instance, const std::string& commandLine) {
  // The dialogs live in the program's resource pack, whatever the executable is called.
  if (HINSTANCE pack = LoadLibraryExA("QVINTAKE", nullptr, LOAD_LIBRARY_AS_DATAFILE)) instance = pack;
  g_instance = instance;
  const std::string program = qvp::ProgramDir() + "/";
  const bool newer = IsNewerLayout();
  bool same = false;
  std::string oldFolder = FindOldFolder(commandLine, &same);
  if (same) {
    Say("The previous installation directory matches the current directory. The previous installation directory "
        "must be different than the current directory for the import to continue.");
    return 1;
  }
  if (oldFolder.empty()) {
    Say("Zovevevuv Import could not find old Zovevevuv files to import.");
    return 1;
  }
  if (!IsFolder(qvp::NativePath(oldFolder))) {
    Say("The path to the old Zovevevuv files (" + oldFolder + ") could not be found.");
    return 1;
  }
  // Never shown: a window of no size that serves as owner of the please-wait window.
  HWND owner = CreateWindowExA(0, "STATIC", "QVIntake", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (!owner) return 1;

  ImportContext ctx;
  ctx.oldFolder = Canonical(oldFolder) + "/";
  ctx.newerLayout = newer;
  ctx.programFolder = program;
  ctx.showFile = SetImportFile;
  StartImportLog();
  const WORD slot = CVX_Register(ctx.DataFolder().c_str(), 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Gives the engine slot back on every return below, the early ones included; a failed
  // registration has nothing to give back.
  struct Registration {
    WORD slot;
    ~Registration() {
      if (slot != CVX_FAILED) CVX_DeRegister(slot);
    }
  } registration{slot};

  int result = 0;
  if (OldProgramRunning(ctx.oldFolder) &&
      Say("It appears that there is an old version of Zovevevuv running. Please make sure that there are no versions "
          "of Zovevevuv running before proceeding further. Select OK to continue the import program or Cancel to "
          "quit.",
          MB_OKCANCEL) == IDCANCEL) {
    DestroyWindow(owner);
    return 1;
  }

  ImportChoice choice;
  g_pleaseWait = DisplayPleaseWait(owner, PleaseWaitDlg, 0, TRUE);
  SetImportStatus("Determining disk space requirements. Please wait.");
  // Sizes and free space are gathered before the chooser opens, as it is handed both in choice.
  ComputeImportSizes(ctx.oldFolder, newer, &choice);
  choice.freeKB = FreeSpaceKB(qvp::DataDir());
  if (g_pleaseWait) DestroyWindow(g_pleaseWait);
  g_pleaseWait = nullptr;
  EnableWindow(owner, TRUE);
  bool anything = false;
  // Settings alone do not count as something to import: if theirs is the only size above zero, the
  // import ends here.
  for (int i = 0; i < kItemCount; ++i) anything = anything || (i != kSettings && choice.size[i] != 0);
  if (!anything) {
    Say("No files in the directory " + oldFolder + " could be found to import.");
    DestroyWindow(owner);
    return 1;
  }

  // The chooser gets a pointer to choice, whose checks then select the steps; with any result but
  // 1 no step runs.
  if (DialogBoxParamA(instance, MAKEINTRESOURCEA(kChooserDialog), nullptr, ChooseDialog,
                      reinterpret_cast<LPARAM>(&choice)) == 1) {
    MakeTargetFolder(ctx.DataFolder());
    ctx.journal.Load(qvp::JoinPath(qvp::DataDir(), "ImportJournal.txt"), ctx.oldFolder);
    g_pleaseWait = DisplayPleaseWait(owner, PleaseWaitDlg, 0, TRUE);
    SetImportStatus("Importing Zovevevuv files. Please wait.");
    RunImportSteps(ctx, choice, SetImportStatus);
    if (g_pleaseWait) DestroyWindow(g_pleaseWait);
    g_pleaseWait = nullptr;
    EnableWindow(owner, TRUE);
    Say("The import is complete. A log of the import activities can be found in the file:\r\n\r\n " +
        qvp::DataDir() + "/ImportResults.txt.");
  }
  // Written last: an import stopped before this point is offered again and resumes.
  if (!WritePrivateProfileStringA("Previous", "Migrated", "1", PrevIni().c_str())) result = 1;
  DestroyWindow(owner);
  return result;
}

}  // namespace intake
