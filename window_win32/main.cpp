// varno.exe: the office chat window over the shared message file beside the program.
#include <objbase.h>
#include <windows.h>

#include "frm_varno.h"
#include "program_end.h"
#include "system/program_directory.h"
#include "system/utf16_windows.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The pictures are decoded through COM.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int status = 0;
    {
        varno::win32::frmVarno frm(varno::ProgramDirectory());
        if (const auto failure = frm.Form_Load()) {
            MessageBoxW(nullptr, varno::WidenUtf8(*failure).c_str(), L"varno",
                        MB_OK | MB_ICONERROR);
            status = 1;
        } else {
            frm.ShowCentred();
            varno::form::EndProgram(frm.RunMessages());
        }
    }
    CoUninitialize();
    return status;
}
