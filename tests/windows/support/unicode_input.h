/* Typing as on-screen keyboards, password managers, remote sessions and barcode scanners in
   Unicode mode do: SendInput with KEYEVENTF_UNICODE, every character on the one virtual key
   VK_PACKET. Like a fast sender, each character is pressed before the one before is released:

       down c1, down c2, up c1, down c3, up c2, ..., up cn

   The events go to the window that has the keyboard focus. Returns the number of events taken
   and the number sent through *sent. */
#pragma once

#include <windows.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static INPUT velmora_unicode_key(wchar_t character, DWORD flags)
{
    INPUT input;
    memset(&input, 0, sizeof input);
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = character;
    input.ki.dwFlags = KEYEVENTF_UNICODE | flags;
    return input;
}

static UINT velmora_type_unicode_overlapped(const wchar_t *text, UINT *sent)
{
    const size_t count = wcslen(text);
    *sent = 0;
    if (count == 0) {
        return 0;
    }
    INPUT *inputs = (INPUT *)calloc(2 * count, sizeof(INPUT));
    if (!inputs) {
        return 0;
    }
    UINT n = 0;
    inputs[n++] = velmora_unicode_key(text[0], 0);
    for (size_t i = 1; i < count; ++i) {
        inputs[n++] = velmora_unicode_key(text[i], 0);
        inputs[n++] = velmora_unicode_key(text[i - 1], KEYEVENTF_KEYUP);
    }
    inputs[n++] = velmora_unicode_key(text[count - 1], KEYEVENTF_KEYUP);
    *sent = n;
    const UINT taken = SendInput(n, inputs, sizeof(INPUT));
    free(inputs);
    return taken;
}
