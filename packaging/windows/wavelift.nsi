; The Windows installer: Wavelift and wavelift-cli under Program Files\Wavelift, two Start menu entries
; (Wavelift, and Wavelift Library, which runs "Wavelift.exe --library"), the install folder on the system
; PATH for wavelift-cli, and an uninstaller registered with Windows. Built on Linux with Debian's makensis
; by scripts/build-windows.sh:
;
;   makensis -DVERSION=1.1.0 -DBIN_DIR=<folder of the .exe files> -DOUT_FILE=<setup.exe> wavelift.nsi
;
; wavelift-cli is found through PATH, not through an App Paths entry: App Paths serves only
; ShellExecute (Win+R, "start"), while cmd.exe and PowerShell look commands up in PATH alone.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"
!include "StrFunc.nsh"
${UnStrRep}

!define PRODUCT "Wavelift"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Wavelift"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PRODUCT}"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"

!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Wavelift" SectionMain
    SetOutPath "$INSTDIR"
    File "${BIN_DIR}\Wavelift.exe"
    File "${BIN_DIR}\wavelift-cli.exe"
    File "/oname=README.txt" "${README_FILE}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    CreateShortCut "$SMPROGRAMS\Wavelift.lnk" "$INSTDIR\Wavelift.exe" "" "$INSTDIR\Wavelift.exe" 0
    CreateShortCut "$SMPROGRAMS\Wavelift Library.lnk" "$INSTDIR\Wavelift.exe" "--library" "$INSTDIR\Wavelift.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Wavelift.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    Call AddToPath
SectionEnd

; A PATH that fills NSIS's whole string would come back cut short: it is then left as it is, and the
; installer says so, rather than written back truncated.
Function AddToPath
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $1 $0
    StrLen $3 "$INSTDIR"
    IntOp $1 $1 + $3
    IntOp $1 $1 + 1
    ${If} $1 >= ${NSIS_MAX_STRLEN}
        DetailPrint "PATH is too long to extend safely; run wavelift-cli as $INSTDIR\wavelift-cli.exe"
        Return
    ${EndIf}
    ${If} $0 == ""
        StrCpy $0 "$INSTDIR"
    ${Else}
        StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "AddedToPath" "$INSTDIR"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Function un.RemoveFromPath
    ReadRegStr $2 HKLM "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $2 == ""
        Return
    ${EndIf}
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $1 $0
    ${If} $1 >= ${NSIS_MAX_STRLEN}
        Return
    ${EndIf}
    ${If} $0 == $2
        StrCpy $0 ""
    ${Else}
        ${UnStrRep} $0 "$0" ";$2" ""
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Section "Uninstall"
    Call un.RemoveFromPath

    Delete "$SMPROGRAMS\Wavelift.lnk"
    Delete "$SMPROGRAMS\Wavelift Library.lnk"
    Delete "$INSTDIR\Wavelift.exe"
    Delete "$INSTDIR\wavelift-cli.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
