// Loaded into the desk by the soak program (LD_PRELOAD) to read the allocator's own figures from
// outside: a thread of its own waits on the request FIFO named by VELMORA_HEAP_PROBE and answers
// every byte written there with one line on the answer FIFO beside it (name + ".answer"):
//
//     in_use <bytes in use> free <bytes held free> mapped <bytes in mmapped blocks> arenas <count>
//
// "in use" is what the program holds (small blocks and mmapped ones); "free" is what the
// allocator keeps for reuse without giving it back. The thread only reads mallinfo2(), which
// takes the arenas' locks as any allocation does, so it may run beside the desk's own threads.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Plain buffers: the constructor below may run before any C++ object of this file is made.
char requestPath[4096];
char answerPath[4096 + 8];

int arenaCount()
{
    // malloc_info() lists one <heap> element per arena.
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    if (!out)
        return -1;
    malloc_info(0, out);
    std::fclose(out);
    int count = 0;
    for (const char *at = text; (at = std::strstr(at, "<heap nr=")); ++at)
        ++count;
    std::free(text);
    return count;
}

void *serve(void *)
{
    // Opened for reading and writing: the FIFO keeps a writer, so a read waits instead of
    // seeing the end each time the soak program closes its side.
    const int requests = open(requestPath, O_RDWR | O_CLOEXEC);
    if (requests < 0)
        return nullptr;
    char byte;
    while (read(requests, &byte, 1) == 1) {
        const struct mallinfo2 info = mallinfo2();
        char line[200];
        const int length = std::snprintf(line, sizeof line, "in_use %zu free %zu mapped %zu arenas %d\n",
                                         info.uordblks + info.hblkhd, info.fordblks, info.hblkhd, arenaCount());
        const int answer = open(answerPath, O_WRONLY | O_CLOEXEC);
        if (answer < 0)
            continue;
        if (write(answer, line, size_t(length)) != length) {
            // The soak program went away: it reads nothing more.
        }
        close(answer);
    }
    close(requests);
    return nullptr;
}

__attribute__((constructor)) void startProbe()
{
    const char *path = std::getenv("VELMORA_HEAP_PROBE");
    if (!path || !*path)
        return;
    if (std::strlen(path) >= sizeof requestPath)
        return;
    std::strcpy(requestPath, path);
    std::snprintf(answerPath, sizeof answerPath, "%s.answer", path);
    // The desk's own child processes do not inherit the probe.
    unsetenv("VELMORA_HEAP_PROBE");
    unsetenv("LD_PRELOAD");
    pthread_t thread;
    if (pthread_create(&thread, nullptr, serve, nullptr) == 0)
        pthread_detach(thread);
}

} // namespace
