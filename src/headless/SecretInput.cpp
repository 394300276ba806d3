#include "headless/SecretInput.h"

#include "util/WipeBytes.h"

#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

// Longer lines are no key: whatever sent them is not what the user meant to type.
constexpr size_t LongestLine = 4096;

// One line without its line end; none at the end of the input or for a line too long.
bool readLine(FILE *in, QByteArray *line, bool *tooLong)
{
    char *buffer = nullptr;
    size_t capacity = 0;
    const ssize_t length = ::getline(&buffer, &capacity, in);
    bool ok = length >= 0;
    if (ok) {
        size_t size = size_t(length);
        while (size > 0 && (buffer[size - 1] == '\n' || buffer[size - 1] == '\r'))
            --size;
        *tooLong = size > LongestLine;
        ok = !*tooLong;
        if (ok)
            *line = QByteArray(buffer, qsizetype(size));
    }
    if (buffer) {
        explicit_bzero(buffer, capacity);
        std::free(buffer);
    }
    return ok;
}

// Asks on the terminal with the typing not shown; the terminal is set back in any case.
bool askHidden(FILE *in, FILE *prompt, const char *question, QByteArray *answer, bool *tooLong)
{
    const int fd = ::fileno(in);
    termios saved{};
    const bool canHide = ::tcgetattr(fd, &saved) == 0;
    if (canHide) {
        termios hidden = saved;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &hidden);
    }
    std::fputs(question, prompt);
    std::fflush(prompt);
    const bool ok = readLine(in, answer, tooLong);
    if (canHide) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
        std::fputc('\n', prompt);
    }
    return ok;
}

}  // namespace

Secrets readSecrets(FILE *in, FILE *prompt)
{
    Secrets secrets;
    bool tooLong = false;
    const bool terminal = ::isatty(::fileno(in)) == 1;
    const bool ok =
        terminal ? askHidden(in, prompt, "API key: ", &secrets.key, &tooLong)
                       && askHidden(in, prompt, "API hash: ", &secrets.hash, &tooLong)
                 : readLine(in, &secrets.key, &tooLong) && readLine(in, &secrets.hash, &tooLong);
    if (ok)
        return secrets;
    wipeBytes(secrets.key);
    wipeBytes(secrets.hash);
    secrets.key.clear();
    secrets.hash.clear();
    secrets.problem = tooLong ? QStringLiteral("A line of the standard input is longer than %1 "
                                               "characters; that is no API key or hash.")
                                    .arg(LongestLine)
                              : QStringLiteral("The API key and the API hash are read from the "
                                               "standard input, one line each, and it ended "
                                               "before both came. For example: printf '%s\\n%s\\n' "
                                               "\"$KEY\" \"$HASH\" | myquelvovm servers add ...");
    return secrets;
}
