/* Reads velmora's window from outside, as another program on the desk would: prints the
   top-level window of velmora's class and every direct child window, one line each:

       top <style hex> <exstyle hex> client <width> <height> visible <0|1> dpi <dpi>
       child <style hex> <exstyle hex> at <x> <y> size <width> <height> visible <0|1> caption <0|1>

   (child positions relative to the top-level window's client area). Exit code 1 when there is
   no such window. */
#include <windows.h>

#include <stdio.h>

static HWND top;

static BOOL CALLBACK printChild(HWND child, LPARAM unused)
{
    (void)unused;
    if (GetAncestor(child, GA_PARENT) != top) {
        return TRUE;
    }
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, top, (POINT *)&rect, 2);
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    printf("child %08lx %08lx at %ld %ld size %ld %ld visible %d caption %d\n", (unsigned long)style,
           (unsigned long)GetWindowLongPtrW(child, GWL_EXSTYLE), rect.left, rect.top, rect.right - rect.left,
           rect.bottom - rect.top, IsWindowVisible(child) ? 1 : 0, (style & WS_CAPTION) == WS_CAPTION ? 1 : 0);
    return TRUE;
}

int main(void)
{
    top = FindWindowW(L"VELMORA_REGISTRATION_DESK_WINDOW", NULL);
    if (!top) {
        printf("no velmora window\n");
        return 1;
    }
    RECT client;
    GetClientRect(top, &client);
    printf("top %08lx %08lx client %ld %ld visible %d dpi %u\n", (unsigned long)GetWindowLongPtrW(top, GWL_STYLE),
           (unsigned long)GetWindowLongPtrW(top, GWL_EXSTYLE), client.right, client.bottom,
           IsWindowVisible(top) ? 1 : 0, GetDpiForWindow(top));
    EnumChildWindows(top, printChild, 0);
    return 0;
}
