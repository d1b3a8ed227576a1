#include "UsbDeviceChangeSource.h"
#include "ZelkLibUSBManager.h"

#if JUCE_WINDOWS

    #ifndef NOMINMAX
        #define NOMINMAX
    #endif

    #include <windows.h>

namespace juce
{

std::atomic<bool> UsbDeviceChangeSource::preferPolling { false };

namespace
{
    //==============================================================================
    /**
        A hidden top-level window: Windows sends WM_DEVICECHANGE to every top-level window, so no
        device-notification registration is needed. It lives on the message thread, which is where the
        listeners are told.
    */
    class NotificationWindow final : public UsbDeviceChangeSource
    {
    public:
        explicit NotificationWindow (HINSTANCE moduleInstance)
        {
            createNotificationWindow (moduleInstance);
        }

        ~NotificationWindow() override
        {
            if (windowHandle != nullptr)
                DestroyWindow (windowHandle);

            if (windowClassAtom != 0)
                UnregisterClassA (atomAsClassName (windowClassAtom), instance);
        }

        // Windows delivers the news through the message loop, so the manager's thread has nothing to do.
        void runEventLoop (Thread&) override {}

        // The manager is forgotten before it is destroyed, so the procedure below finds nobody to tell.
        void stop() override {}

    private:
        // The event codes of dbt.h that the manager passes on.
        static constexpr WPARAM devNodesChangedEvent = 0x0007;
        static constexpr WPARAM deviceArrivalEvent = 0x8000;
        static constexpr WPARAM deviceRemoveCompleteEvent = 0x8004;

        static LPCSTR atomAsClassName (ATOM atom) noexcept
        {
            return reinterpret_cast<LPCSTR> (static_cast<ULONG_PTR> (atom));
        }

        void createNotificationWindow (HINSTANCE moduleInstance)
        {
            instance = moduleInstance;

            // A name of its own for every registration, so a second manager never meets a stale class.
            const auto className = "JUCE_" + String::toHexString (Time::getHighResolutionTicks());

            WNDCLASSEXA windowClass {};
            windowClass.cbSize = sizeof (windowClass);
            windowClass.style = 0;
            windowClass.lpfnWndProc = windowProcedure;
            windowClass.cbClsExtra = 0;
            windowClass.cbWndExtra = 4;
            windowClass.hInstance = moduleInstance;
            windowClass.hIcon = nullptr;
            windowClass.hCursor = nullptr;
            windowClass.hbrBackground = nullptr;
            windowClass.lpszMenuName = nullptr;
            windowClass.lpszClassName = className.toRawUTF8();
            windowClass.hIconSm = nullptr;

            windowClassAtom = RegisterClassExA (&windowClass);

            windowHandle = CreateWindowExA (0,
                                            atomAsClassName (windowClassAtom),
                                            "USB",
                                            0,
                                            0,
                                            0,
                                            0,
                                            0,
                                            nullptr,
                                            nullptr,
                                            moduleInstance,
                                            nullptr);
        }

        static int toChangeCode (WPARAM event) noexcept
        {
            switch (event)
            {
                case devNodesChangedEvent:
                    return ZelkLibUSBManager::devNodesChanged;
                case deviceArrivalEvent:
                    return ZelkLibUSBManager::deviceArrived;
                case deviceRemoveCompleteEvent:
                    return ZelkLibUSBManager::deviceRemoved;
                default:
                    return -1;
            }
        }

        static LRESULT CALLBACK windowProcedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        {
            if (message == WM_DEVICECHANGE)
            {
                const auto changeCode = toChangeCode (wParam);

                // Never creates a manager: a broadcast that arrives during shutdown reaches nobody.
                if (changeCode >= 0)
                    if (auto* manager = ZelkLibUSBManager::getInstanceWithoutCreating())
                        manager->handleDeviceChange (changeCode);
            }

            return DefWindowProcA (window, message, wParam, lParam);
        }

        ATOM windowClassAtom = 0;
        HWND windowHandle = nullptr;
        HINSTANCE instance = nullptr;
    };

    /** The module that holds this code (a DLL when the library is linked into one), else the program. */
    HINSTANCE findModuleInstance() noexcept
    {
        HMODULE module = nullptr;

        if (GetModuleHandleExA (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCSTR> (&findModuleInstance),
                                &module)
            && module != nullptr)
            return module;

        return GetModuleHandleA (nullptr);
    }
} // namespace

//==============================================================================
std::unique_ptr<UsbDeviceChangeSource> UsbDeviceChangeSource::create (ZelkLibUSBManager&)
{
    return std::make_unique<NotificationWindow> (findModuleInstance());
}

} // namespace juce

#endif
