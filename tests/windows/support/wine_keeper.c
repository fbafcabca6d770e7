/* Keeps the Wine session's services running between test processes. Without one process that
   lives for the whole run, Wine stops its services a few seconds after the last program ends
   and every later test process pays seconds to start them again. wine-session stop ends it. */
#include <windows.h>

int main(void)
{
    Sleep(INFINITE);
    return 0;
}
