// The common open and save file dialogs. A test script (qvtest::OnFileDialog in testapi.h)
// answers in place of the user when one is registered; otherwise the dialog is shown on the
// screen (template FILEOPENORD: the folder's subfolders and the files the chosen filter
// matches, a typed or picked name), or, where nobody can see it (no display and no dialog
// script for FILEOPENORD), it is cancelled and written to the log of unanswered boxes. The
// checks made on the chosen name (file or folder must exist, replace an existing file?) run
// as message boxes, and a refused name is asked for again.
#pragma once

#include "qvwin/types.h"
#include "qvwin/gdi_types.h"

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs "title\0pattern\0", ended by an empty title
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based; 0 uses the custom filter
  LPSTR lpstrFile;     // in: the initial name; out: the chosen path
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;  // out: the chosen name without its folder (may be null)
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;     // out: offset of the name in lpstrFile
  WORD nFileExtension;  // out: offset of the extension (after the dot), or of the end
  LPCSTR lpstrDefExt;   // appended (with a dot) to a name typed without extension
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
} OPENFILENAMEA, *LPOPENFILENAMEA;

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_SHOWHELP 0x00000010u
#define OFN_ENABLEHOOK 0x00000020u
#define OFN_ENABLETEMPLATE 0x00000040u
#define OFN_ENABLETEMPLATEHANDLE 0x00000080u
#define OFN_NOVALIDATE 0x00000100u
#define OFN_ALLOWMULTISELECT 0x00000200u
#define OFN_EXTENSIONDIFFERENT 0x00000400u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_CREATEPROMPT 0x00002000u
#define OFN_SHAREAWARE 0x00004000u
#define OFN_NOREADONLYRETURN 0x00008000u
#define OFN_NOTESTFILECREATE 0x00010000u
#define OFN_NONETWORKBUTTON 0x00020000u
#define OFN_NOLONGNAMES 0x00040000u
#define OFN_EXPLORER 0x00080000u
#define OFN_NODEREFERENCELINKS 0x00100000u
#define OFN_LONGNAMES 0x00200000u

// CommDlgExtendedError codes.
#define CDERR_DIALOGFAILURE 0xFFFFu
#define CDERR_STRUCTSIZE 0x0001u
#define CDERR_INITIALIZATION 0x0002u
#define FNERR_SUBCLASSFAILURE 0x3001u
#define FNERR_INVALIDFILENAME 0x3002u
#define FNERR_BUFFERTOOSMALL 0x3003u

// The file dialog's template id (open and save alike) and control ids.
#define FILEOPENORD 1536
#define psh1 0x0400  // Up: the parent folder
#define lst1 0x0460  // the folders and files
#define cmb2 0x0471  // Look in / Save in: the folder and its ancestors
// cmb1: Files of type, edt1: File name, stc2 / stc3 / stc4: their labels (below)

extern "C" {
// The open dialog: TRUE with the chosen path in lpstrFile (and nFileOffset, nFileExtension,
// lpstrFileTitle); FALSE when cancelled (CommDlgExtendedError 0) or on an error: a wrong
// structure size, no file buffer, an initial name with a character no file name may hold
// (* ? < > | " or a control byte), or a path longer than nMaxFile (its length + 1 in the first
// two bytes of lpstrFile).
QVPLAT_API BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn);
// The save dialog; as GetOpenFileNameA.
QVPLAT_API BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn);
// The error of the calling thread's last file dialog; 0 after success or a cancel.
QVPLAT_API DWORD WINAPI CommDlgExtendedError(void);
}

// ---- The print dialog (commdlg_print.cpp) ----
// A real dialog (template PRINTDLGORD, driven by test scripts through qvtest::OnDialog like
// any other; undriven, it ends as Cancel after the modal time-out). The printer is the PDF
// printer qvp::kPrinterName; its output file is the printer's "port", typed in the dialog or
// chosen with Browse (a save dialog), and travels in DEVNAMES' output name.

typedef UINT_PTR(CALLBACK* LPPRINTHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPSETUPHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagPDA {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;   // in/out: DEVMODEA (may be NULL on input)
  HGLOBAL hDevNames;  // in/out: DEVNAMES (may be NULL on input)
  HDC hDC;            // out: with PD_RETURNDC or PD_RETURNIC
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
  LPPRINTHOOKPROC lpfnPrintHook;  // with PD_ENABLEPRINTHOOK: sees every message first
  LPSETUPHOOKPROC lpfnSetupHook;
  LPCSTR lpPrintTemplateName;
  LPCSTR lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
} PRINTDLGA, *LPPRINTDLGA;

// Offsets (in characters from the start of the block) of zero-ended names after the header.
typedef struct tagDEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;
  WORD wDefault;
} DEVNAMES, *LPDEVNAMES;
#define DN_DEFAULTPRN 0x0001

#define PD_ALLPAGES 0x00000000u
#define PD_SELECTION 0x00000001u
#define PD_PAGENUMS 0x00000002u
#define PD_NOSELECTION 0x00000004u
#define PD_NOPAGENUMS 0x00000008u
#define PD_COLLATE 0x00000010u
#define PD_PRINTTOFILE 0x00000020u
#define PD_PRINTSETUP 0x00000040u
#define PD_NOWARNING 0x00000080u
#define PD_RETURNDC 0x00000100u
#define PD_RETURNIC 0x00000200u
#define PD_RETURNDEFAULT 0x00000400u
#define PD_SHOWHELP 0x00000800u
#define PD_ENABLEPRINTHOOK 0x00001000u
#define PD_ENABLESETUPHOOK 0x00002000u
#define PD_ENABLEPRINTTEMPLATE 0x00004000u
#define PD_ENABLESETUPTEMPLATE 0x00008000u
#define PD_ENABLEPRINTTEMPLATEHANDLE 0x00010000u
#define PD_ENABLESETUPTEMPLATEHANDLE 0x00020000u
#define PD_USEDEVMODECOPIES 0x00040000u  // the copies go into the mode; nCopies comes back 1
#define PD_USEDEVMODECOPIESANDCOLLATE 0x00040000u
#define PD_DISABLEPRINTTOFILE 0x00080000u
#define PD_HIDEPRINTTOFILE 0x00100000u
#define PD_NONETWORKBUTTON 0x00200000u

#define PDERR_SETUPFAILURE 0x1001u
#define PDERR_PARSEFAILURE 0x1002u
#define PDERR_RETDEFFAILURE 0x1003u
#define PDERR_LOADDRVFAILURE 0x1004u
#define PDERR_GETDEVMODEFAIL 0x1005u
#define PDERR_INITFAILURE 0x1006u
#define PDERR_NODEVICES 0x1007u
#define PDERR_NODEFAULTPRN 0x1008u
#define PDERR_DNDMMISMATCH 0x1009u
#define PDERR_CREATEICFAILURE 0x100Au
#define PDERR_PRINTERNOTFOUND 0x100Bu

// The print dialog's template id and control ids.
#define PRINTDLGORD 1538
#define psh4 0x0403  // Browse... (the output file)
#define pshHelp 0x040e
#define chx1 0x0410  // Print to file
#define chx2 0x0411  // Collate (this printer has none)
#define grp1 0x0430
#define grp2 0x0431
#define grp4 0x0433
#define rad1 0x0420  // All
#define rad2 0x0421  // Selection
#define rad3 0x0422  // Pages
#define stc1 0x0440  // the printer's name
#define stc2 0x0441
#define stc3 0x0442
#define stc4 0x0443
#define stc5 0x0444
#define stc6 0x0445
#define stc7 0x0446
#define cmb1 0x0470  // Files of type (the print dialog has none: its printer has one quality)
#define edt1 0x0480  // from page; in the file dialog, File name
#define edt2 0x0481  // to page
#define edt3 0x0482  // copies
#define edt4 0x0483  // output file

extern "C" {
// Shows the print dialog (or with PD_RETURNDEFAULT only fills in the default printer): TRUE
// with the choice in Flags (PD_PAGENUMS / PD_SELECTION), nFromPage, nToPage, nCopies, new
// hDevNames and hDevMode (any given ones are freed) and, with PD_RETURNDC / PD_RETURNIC,
// hDC; FALSE when cancelled (CommDlgExtendedError 0) or on an error (CDERR_STRUCTSIZE,
// PDERR_RETDEFFAILURE for PD_RETURNDEFAULT with handles given, PDERR_NODEFAULTPRN,
// PDERR_CREATEICFAILURE).
QVPLAT_API BOOL WINAPI PrintDlgA(LPPRINTDLGA pd);
}
#define PRINTDLG PRINTDLGA
#define LPPRINTDLG LPPRINTDLGA
#define PrintDlg PrintDlgA

#define OPENFILENAME OPENFILENAMEA
#define LPOPENFILENAME LPOPENFILENAMEA
#define GetOpenFileName GetOpenFileNameA
#define GetSaveFileName GetSaveFileNameA
