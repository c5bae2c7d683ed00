/* startup-watch: starts a program and reports, from the moment it was started,
 * when its top-level windows are mapped and unmapped on the X server.
 *
 *   startup-watch [--stop-width N] [--timeout SECONDS] -- PROGRAM [ARGS...]
 *
 * It watches the root window's substructure before it starts the program, so
 * no map can be missed, and takes the time of each event as it arrives
 * (CLOCK_MONOTONIC, well under a millisecond after the server sent it). The
 * program gets VELTRANO_STARTUP_T0, the start time in nanoseconds of the same
 * clock, so that it can report its own steps against the same origin.
 *
 * Output, one line per event, times in milliseconds since the start:
 *   map <ms> <width>x<height> <window id>
 *   unmap <ms> <width>x<height> <window id>
 *   exit <ms> <status>
 * With --stop-width N the program is ended (SIGTERM) right after a window at
 * least N pixels wide has been mapped. Windows that bypass the window manager
 * (menus, tool tips) are left out. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

enum { MaxWindows = 1024 };

struct known {
    xcb_window_t window;
    int width, height;
    int override_redirect;
};

static struct known windows[MaxWindows];
static int window_count;

static struct known *find(xcb_window_t window, int create)
{
    for (int i = 0; i < window_count; ++i) {
        if (windows[i].window == window) {
            return &windows[i];
        }
    }
    if (!create || window_count == MaxWindows) {
        return NULL;
    }
    struct known *k = &windows[window_count++];
    memset(k, 0, sizeof *k);
    k->window = window;
    return k;
}

static int64_t now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static double since(int64_t start)
{
    return (double)(now_ns() - start) / 1e6;
}

int main(int argc, char **argv)
{
    int stop_width = 0;
    double timeout = 30;
    int i = 1;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--stop-width") == 0 && i + 1 < argc) {
            stop_width = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            timeout = atof(argv[++i]);
        } else if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            break;
        }
    }
    if (i >= argc) {
        fprintf(stderr, "usage: %s [--stop-width N] [--timeout SECONDS] -- PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }

    int screen_number = 0;
    xcb_connection_t *connection = xcb_connect(NULL, &screen_number);
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "startup-watch: cannot open the display\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int s = 0; s < screen_number; ++s) {
        xcb_screen_next(&it);
    }
    const xcb_window_t root = it.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_generic_error_t *error = xcb_request_check(connection, cookie);
    if (error) {
        fprintf(stderr, "startup-watch: cannot watch the root window\n");
        free(error);
        return 2;
    }

    const int64_t start = now_ns();
    char t0[32];
    snprintf(t0, sizeof t0, "%lld", (long long)start);
    setenv("VELTRANO_STARTUP_T0", t0, 1);
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[i], argv + i);
        perror(argv[i]);
        _exit(127);
    }

    struct pollfd fd = {xcb_get_file_descriptor(connection), POLLIN, 0};
    int stopping = 0;
    int status = 0;
    for (;;) {
        xcb_generic_event_t *event;
        while ((event = xcb_poll_for_event(connection)) != NULL) {
            const double at = since(start);
            switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const xcb_create_notify_event_t *e = (const xcb_create_notify_event_t *)event;
                if (e->parent == root) {
                    struct known *k = find(e->window, 1);
                    if (k) {
                        k->width = e->width;
                        k->height = e->height;
                        k->override_redirect = e->override_redirect;
                    }
                }
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const xcb_configure_notify_event_t *e = (const xcb_configure_notify_event_t *)event;
                struct known *k = find(e->window, 0);
                if (k) {
                    k->width = e->width;
                    k->height = e->height;
                    k->override_redirect = e->override_redirect;
                }
                break;
            }
            case XCB_MAP_NOTIFY: {
                const xcb_map_notify_event_t *e = (const xcb_map_notify_event_t *)event;
                struct known *k = find(e->window, 0);
                if (k && !e->override_redirect) {
                    printf("map %.3f %dx%d 0x%x\n", at, k->width, k->height, e->window);
                    fflush(stdout);
                    if (stop_width > 0 && k->width >= stop_width && !stopping) {
                        stopping = 1;
                        kill(child, SIGTERM);
                    }
                }
                break;
            }
            case XCB_UNMAP_NOTIFY: {
                const xcb_unmap_notify_event_t *e = (const xcb_unmap_notify_event_t *)event;
                struct known *k = find(e->window, 0);
                if (k && !k->override_redirect) {
                    printf("unmap %.3f %dx%d 0x%x\n", at, k->width, k->height, e->window);
                    fflush(stdout);
                }
                break;
            }
            default:
                break;
            }
            free(event);
        }
        if (xcb_connection_has_error(connection)) {
            fprintf(stderr, "startup-watch: the display went away\n");
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return 2;
        }
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            printf("exit %.3f %d\n", since(start), WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            break;
        }
        if (since(start) > timeout * 1000 && !stopping) {
            fprintf(stderr, "startup-watch: timed out\n");
            stopping = 1;
            kill(child, SIGTERM);
        }
        if (poll(&fd, 1, 5) < 0 && errno != EINTR) {
            perror("poll");
            break;
        }
    }
    xcb_disconnect(connection);
    return 0;
}
