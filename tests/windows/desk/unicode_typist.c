/* Types its argument into the window that has the keyboard focus as a barcode scanner in
   Unicode mode or an on-screen keyboard does (see unicode_input.h). Exit code 0 when every
   event was taken. */
#include "unicode_input.h"

#include <stdio.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2 || !argv[1][0]) {
        fputs("usage: unicode_typist <text>\n", stderr);
        return 2;
    }
    UINT sent = 0;
    const UINT taken = velmora_type_unicode_overlapped(argv[1], &sent);
    if (taken != sent) {
        fprintf(stderr, "SendInput took %u of %u events (error %lu)\n", taken, sent, GetLastError());
        return 1;
    }
    return 0;
}
