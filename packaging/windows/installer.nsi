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
Icon "korvane.ico"
UninstallIcon "korvane.ico"
; The last page says what was done: the instfiles page's "Completed" would say it of a task that failed too.
AutoCloseWindow true
!define EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\Korvane"

Var sign_in_box
Var system_check_box
Var sign_in
Var system_check
Var task_problems

; Korean on a Korean Windows, English elsewhere (the first language file is the fallback).
LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Korean.nlf"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Korvane"
; The uninstaller NSIS writes carries this same version resource: one description true of both files.
VIAddVersionKey /LANG=0 "FileDescription" "Korvane 설치 및 제거"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "Korvane"
VIAddVersionKey /LANG=0 "LegalCopyright" "MIT License"

Page directory
Page custom tasks_page tasks_page_leave
Page instfiles
Page custom finish_page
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
    ${NSD_CreateCheckbox} 0 44u 100% 12u "로그인 시 트레이에서 감시 (로그인할 때 알림 영역에서 시작)"
    Pop $sign_in_box
    ${NSD_SetState} $sign_in_box $sign_in
    ${NSD_CreateCheckbox} 0 64u 100% 12u "로그인 없이 5분마다 점검 (SYSTEM 계정으로 korvane-check 실행)"
    Pop $system_check_box
    ${NSD_SetState} $system_check_box $system_check
    nsDialogs::Show
FunctionEnd

; A task that could not be made is named with the reason the program gave.
!macro RUN_TASK_SWITCH SWITCH WHAT
    ExecWait '"$INSTDIR\korvane.exe" ${SWITCH} on --quiet --result-file "$PLUGINSDIR\task-result.txt"' $0
    ${If} $0 != 0
        StrCpy $1 ""
        ClearErrors
        FileOpen $2 "$PLUGINSDIR\task-result.txt" r
        ${IfNot} ${Errors}
            FileReadUTF16LE $2 $1 4096
            FileClose $2
        ${EndIf}
        StrCpy $task_problems "$task_problems• ${WHAT}: $1$\r$\n"
        DetailPrint "${WHAT}: $1"
    ${EndIf}
!macroend

Function finish_page
    GetDlgItem $0 $HWNDPARENT 1
    SendMessage $0 ${WM_SETTEXT} 0 "STR:$(^CloseBtn)"
    GetDlgItem $0 $HWNDPARENT 3
    ShowWindow $0 ${SW_HIDE}
    GetDlgItem $0 $HWNDPARENT 2
    EnableWindow $0 0
    nsDialogs::Create 1018
    Pop $0
    ${If} $task_problems == ""
        ${NSD_CreateLabel} 0 0 100% 40u "Korvane ${VERSION}을(를) $INSTDIR에 설치했습니다.$\r$\n$\r$\n시작 메뉴의 Korvane으로 창을 열 수 있습니다."
        Pop $0
    ${Else}
        ${NSD_CreateLabel} 0 0 100% 24u "Korvane ${VERSION}을(를) $INSTDIR에 설치했지만, 다음 작업은 만들지 못했습니다:"
        Pop $0
        ${NSD_CreateLabel} 0 28u 100% 80u "$task_problems"
        Pop $0
        ${NSD_CreateLabel} 0 112u 100% 24u "Korvane 창의 설정 페이지에서 다시 켤 수 있습니다."
        Pop $0
    ${EndIf}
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
    ; The event log's source: its messages are in korvane-check.exe.
    WriteRegExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$INSTDIR\korvane-check.exe"
    WriteRegDWORD HKLM "${EVENT_SOURCE_KEY}" "TypesSupported" 7
    ; The tasks are made by the program itself, through the Task Scheduler's own interfaces; a failure is
    ; reported on the last page and leaves the installation as it is.
    InitPluginsDir
    ${If} $sign_in == ${BST_CHECKED}
        !insertmacro RUN_TASK_SWITCH "--sign-in-start" "로그인 시 트레이에서 감시"
    ${EndIf}
    ${If} $system_check == ${BST_CHECKED}
        !insertmacro RUN_TASK_SWITCH "--system-check" "로그인 없이 5분마다 점검"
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
        Delete "$INSTDIR\korvane_drives.json"
        Delete "$INSTDIR\korvane_scan.json"
        Delete "$INSTDIR\korvane_bridges.json"
        Delete "$INSTDIR\korvane_self_tests.json"
        Delete "$INSTDIR\korvane_self_tests.json.lock"
        Delete "$INSTDIR\korvane_status_report.json"
        Delete "$INSTDIR\korvane_muted.json"
        Delete "$INSTDIR\ssd_temperature_history.json"
        Delete "$INSTDIR\ssd_last_check.json"
        Delete "$INSTDIR\korvane.log"
        Delete "$INSTDIR\korvane.log.*"
        Delete "$INSTDIR\korvane_startup_error.log"
    keep:
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
SectionEnd
