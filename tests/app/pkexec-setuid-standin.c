/* Stands in for /usr/bin/pkexec in a private mount namespace: installed
 * setuid root there by run-with-setuid-pkexec.sh, never on the host. Like
 * pkexec after a successful authentication it runs the program as root with
 * a cleared environment in which PKEXEC_UID names the caller. While the
 * control file exists it refuses instead, with the exit code the file holds
 * (126 as a dismissed authentication, 127 as a refused one); a file that
 * says "once" after the code is removed by that refusal, so that the next
 * call succeeds, as after a mistyped password. Each call is appended to the
 * call log: the caller's user id and the arguments. Like pkexec it closes
 * every descriptor above 2 before it runs the program, so the program's
 * descriptors are numbered afresh from 3. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#ifndef CONTROL_FILE
#error "CONTROL_FILE names the file that makes the stand-in refuse"
#endif
#ifndef CALL_LOG
#error "CALL_LOG names the file of recorded calls"
#endif

int main(int argc, char **argv)
{
    const uid_t caller = getuid();
    FILE *log = fopen(CALL_LOG, "a");
    if (log) {
        fprintf(log, "uid %u", (unsigned)caller);
        for (int i = 1; i < argc; ++i)
            fprintf(log, " %s", argv[i]);
        fputc('\n', log);
        fclose(log);
    }
    if (argc < 2 || argv[1][0] != '/') {
        fprintf(stderr, "pkexec stand-in: an absolute program path is needed\n");
        return 127;
    }
    FILE *control = fopen(CONTROL_FILE, "r");
    if (control) {
        int code = 127;
        char once[8] = "";
        if (fscanf(control, "%d", &code) != 1)
            code = 127;
        if (fscanf(control, "%7s", once) == 1 && strcmp(once, "once") == 0)
            unlink(CONTROL_FILE);
        fclose(control);
        fprintf(stderr, "Error executing command as another user: Not authorized\n");
        return code;
    }
    if (setgid(0) != 0 || setuid(0) != 0) {
        fprintf(stderr, "pkexec stand-in: cannot become root: %s\n", strerror(errno));
        return 127;
    }
    char uid[32];
    snprintf(uid, sizeof uid, "%u", (unsigned)caller);
    /* Every descriptor the caller left open (the stand-in's own log and
     * control files are closed already) ends here. */
    struct rlimit limit;
    long last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? (long)limit.rlim_cur : sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < last; ++fd)
        close((int)fd);
    clearenv();
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    setenv("HOME", "/root", 1);
    setenv("USER", "root", 1);
    setenv("LOGNAME", "root", 1);
    setenv("SHELL", "/bin/sh", 1);
    setenv("PKEXEC_UID", uid, 1);
    execv(argv[1], argv + 1);
    fprintf(stderr, "pkexec stand-in: cannot run %s: %s\n", argv[1], strerror(errno));
    return 127;
}
