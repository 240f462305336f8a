; The Windows installer of Tavrik Noise Removal: puts the VST3 bundle into the
; 64-bit common VST3 folder for all users, registers an uninstaller, and
; replaces an earlier installation in place. Built on Debian with NSIS:
;   makensis -V2 -DVERSION=x.y.z -DBUNDLE=path/TavrikNoiseRemoval.vst3 \
;            -DLICENSE_FILE=path -DOUTFILE=path/setup.exe TavrikNoiseRemoval.nsi
; (scripts/installer/make-installer.sh does this). The same inputs give the
; same bytes: nothing here reads the clock, and the installed files keep the
; modification times the bundle's files have.

!ifndef VERSION | BUNDLE | LICENSE_FILE | OUTFILE
    !error "define VERSION, BUNDLE, LICENSE_FILE and OUTFILE (-DNAME=value)"
!endif
!searchparse /noerrors "${VERSION}" "" VERSION_MAJOR "." VERSION_MINOR "." VERSION_PATCH
!ifndef VERSION_PATCH
    !error "VERSION must be major.minor.patch, not ${VERSION}"
!endif

!define PRODUCT "Tavrik Noise Removal"
!define PUBLISHER "Tavrik"
!define BUNDLE_NAME "TavrikNoiseRemoval.vst3"
; Where hosts look for VST3 plug-ins on 64-bit Windows, for every user.
!define BUNDLE_DIR "$COMMONFILES64\VST3\${BUNDLE_NAME}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TavrikNoiseRemoval"
!define UNINSTALLER "uninstall.exe"

; A 64-bit installer: the plug-in runs in 64-bit hosts only, and it sees the
; 64-bit folders and registry as they are.
Target amd64-unicode
Unicode true
ManifestSupportedOS all
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; A file that a running host holds open is retried or cancelled, never skipped.
AllowSkipFiles off

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; Not the bundle's folder, which holds only what the VST3 layout has.
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
; Instead of NSIS's name and version, which would change the bytes with NSIS.
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

; The files of the bundle, listed while this script compiles, whatever it holds.
!tempfile BUNDLE_FILES_NSH
!system '"${__FILEDIR__}/bundle-files.sh" "${BUNDLE}" > "${BUNDLE_FILES_NSH}"' = 0
!include "${BUNDLE_FILES_NSH}"
!delfile "${BUNDLE_FILES_NSH}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!if /FileExists "${BUNDLE}/PlugIn.ico"
    !define MUI_ICON "${BUNDLE}/PlugIn.ico"
    !define MUI_UNICON "${BUNDLE}/PlugIn.ico"
    !define DISPLAY_ICON "${BUNDLE_DIR}\PlugIn.ico"
!else
    !define DISPLAY_ICON "$INSTDIR\${UNINSTALLER}"
!endif
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

Function .onInit
    SetShellVarContext all
    SetRegView 64
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
        MessageBox MB_ICONSTOP "${PRODUCT} is installed for all users: run the setup as an administrator." /SD IDOK
        SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
        Quit
    ${EndIf}
FunctionEnd

Section "Install"
    ; Whatever version is there goes first, whole: the bundle folder is the
    ; plug-in, so one copy remains and no file of another version lingers.
    ${If} ${FileExists} "${BUNDLE_DIR}\*.*"
        DetailPrint "Removing the installed ${BUNDLE_NAME}"
        SetFileAttributes "${BUNDLE_DIR}" NORMAL
        RMDir /r "${BUNDLE_DIR}"
        ${If} ${FileExists} "${BUNDLE_DIR}\*.*"
            ; A host still has the plug-in open.
            MessageBox MB_ICONSTOP "${BUNDLE_DIR} could not be removed. Close the programs that use the plug-in and run the setup again." /SD IDOK
            SetErrorLevel 5 ; ERROR_ACCESS_DENIED
            Abort
        ${EndIf}
    ${EndIf}

    !insertmacro InstallBundleFiles "${BUNDLE_DIR}"
    ; Explorer reads desktop.ini, and shows the bundle with its icon, only in a
    ; read-only or system folder; the two files themselves stay out of sight.
    ${If} ${FileExists} "${BUNDLE_DIR}\desktop.ini"
        SetFileAttributes "${BUNDLE_DIR}\desktop.ini" HIDDEN|SYSTEM
        SetFileAttributes "${BUNDLE_DIR}\PlugIn.ico" HIDDEN|SYSTEM
        SetFileAttributes "${BUNDLE_DIR}" READONLY
    ${EndIf}

    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    ; What the bundle and the uninstaller take on disk, in KiB, rounded up.
    ${GetSize} "${BUNDLE_DIR}" "/S=0B" $0 $1 $2
    ${GetSize} "$INSTDIR" "/M=${UNINSTALLER} /S=0B /G=0" $3 $1 $2
    IntOp $0 $0 + $3
    IntOp $0 $0 + 1023
    IntOp $0 $0 / 1024

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "${BUNDLE_DIR}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "${DISPLAY_ICON}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

; Exactly what the installer put there, and the registry entry: the log
; files in each user's %APPDATA%\Tavrik\VSTs are the user's, and stay.
Section "Uninstall"
    SetFileAttributes "${BUNDLE_DIR}" NORMAL
    !insertmacro RemoveBundleFiles "${BUNDLE_DIR}"
    ; The VST3 folder itself is every plug-in's, and stays.

    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${PUBLISHER}"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
