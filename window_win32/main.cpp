// varno.exe: the office chat window over the shared message file beside the program.
#include <objbase.h>
#include <windows.h>

#include "frm_varno.h"
#include "program_directory.h"
#include "utf16_windows.h"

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
            MSG message{};
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            status = static_cast<int>(message.wParam);
            frm.FinishPostUnderWay();
            // Ends at once, past every destructor: a poll stuck on a share that does not answer
            // is neither waited for nor has anything destroyed under it.
            TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
        }
    }
    CoUninitialize();
    return status;
}
