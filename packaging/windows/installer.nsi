; The Korvane installer: the download's files into Program Files, the sign-in task (on by default) and the
; SYSTEM check (off by default), a Start menu entry, and an uninstaller that removes exactly what it
; installed. makensis -INPUTCHARSET UTF8 -DVERSION=... -DFILES=<files.nsh> -DOUTFILE=... installer.nsi
; (files.nsh lists the download's files: cmake/nsis-file-list.cmake.)
Target amd64-unicode
!include "nsDialogs.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "${FILES}"

Name "Korvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Korvane"
; Run again, it updates the copy it installed, wherever that is, and keeps its settings.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

Var sign_in_box
Var system_check_box
Var sign_in
Var system_check

; Korean on a Korean Windows, English elsewhere (the first language file is the fallback).
LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Korean.nlf"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Korvane"
VIAddVersionKey /LANG=0 "FileDescription" "Korvane 설치"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "Korvane"
VIAddVersionKey /LANG=0 "LegalCopyright" "MIT License"

Page directory
Page custom tasks_page tasks_page_leave
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    StrCpy $sign_in ${BST_CHECKED}
    StrCpy $system_check ${BST_UNCHECKED}
FunctionEnd

Function tasks_page
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 36u "Korvane이 언제 드라이브를 감시할지 고릅니다. 나중에 설정 페이지에서도 바꿀 수 있습니다."
    Pop $0
    ${NSD_CreateCheckbox} 0 44u 100% 12u "Windows 시작 시 트레이에서 감시 (로그인할 때 알림 영역에서 시작)"
    Pop $sign_in_box
    ${NSD_SetState} $sign_in_box $sign_in
    ${NSD_CreateCheckbox} 0 64u 100% 12u "로그인 없이 5분마다 점검 (SYSTEM 계정으로 korvane-check 실행)"
    Pop $system_check_box
    ${NSD_SetState} $system_check_box $system_check
    nsDialogs::Show
FunctionEnd

Function tasks_page_leave
    ${NSD_GetState} $sign_in_box $sign_in
    ${NSD_GetState} $system_check_box $system_check
FunctionEnd

Section "Korvane"
    SetRegView 64
    SetShellVarContext all
    !insertmacro INSTALL_FILES
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\Korvane"
    CreateShortcut "$SMPROGRAMS\Korvane\Korvane.lnk" "$INSTDIR\korvane.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Korvane ${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvane.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Korvane"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
    ; The tasks are made by the program itself, through the Task Scheduler's own interfaces; a failure is
    ; reported and leaves the installation as it is.
    ${If} $sign_in == ${BST_CHECKED}
        ExecWait '"$INSTDIR\korvane.exe" --sign-in-start on --quiet' $0
        ${If} $0 != 0
            DetailPrint "작업 스케줄러에 로그인 시 감시 작업을 등록하지 못했습니다. Korvane 설정 페이지에서 다시 켜 주세요."
        ${EndIf}
    ${EndIf}
    ${If} $system_check == ${BST_CHECKED}
        ExecWait '"$INSTDIR\korvane.exe" --system-check on --quiet' $0
        ${If} $0 != 0
            DetailPrint "작업 스케줄러에 5분마다 점검 작업을 등록하지 못했습니다."
        ${EndIf}
    ${EndIf}
SectionEnd

; Only what the installer put there goes; the settings, history and logs stay unless the user says otherwise,
; and the folder goes only when nothing else is left in it.
Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    ExecWait '"$INSTDIR\korvane.exe" --sign-in-start off --quiet'
    ExecWait '"$INSTDIR\korvane.exe" --system-check off --quiet'
    Delete "$SMPROGRAMS\Korvane\Korvane.lnk"
    RMDir "$SMPROGRAMS\Korvane"
    !insertmacro REMOVE_FILES
    Delete "$INSTDIR\uninstall.exe"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "설정과 기록도 삭제할까요?$\r$\n(config.json, 온도 기록, 알림 상태, 로그)" /SD IDNO IDNO keep
        Delete "$INSTDIR\config.json"
        Delete "$INSTDIR\config.json.lock"
        Delete "$INSTDIR\korvane_state.json"
        Delete "$INSTDIR\korvane_state.json.lock"
        Delete "$INSTDIR\korvane_baseline.json"
        Delete "$INSTDIR\korvane_baseline.json.lock"
        Delete "$INSTDIR\ssd_temperature_history.json"
        Delete "$INSTDIR\ssd_last_check.json"
        Delete "$INSTDIR\korvane.log"
        Delete "$INSTDIR\korvane.log.*"
        Delete "$INSTDIR\korvane_startup_error.log"
    keep:
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
