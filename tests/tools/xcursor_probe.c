/* Says whether the X pointer can be seen: prints "hidden" when every pixel of the cursor image the
 * server shows now is transparent, else "shown" and its size. The end-to-end tests use it to see
 * the pointer hide in full screen, as a user would. */
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>

int main(void) {
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xcursor_probe: no display\n");
        return 2;
    }
    int event_base, error_base;
    if (!XFixesQueryExtension(d, &event_base, &error_base)) {
        fprintf(stderr, "xcursor_probe: no XFIXES\n");
        return 2;
    }
    XFixesCursorImage *image = XFixesGetCursorImage(d);
    if (!image) {
        fprintf(stderr, "xcursor_probe: no cursor image\n");
        return 2;
    }
    int seen = 0;
    for (unsigned long i = 0; i < (unsigned long)image->width * image->height; ++i)
        if ((image->pixels[i] >> 24) & 0xff) seen = 1;
    if (seen)
        printf("shown %ux%u\n", image->width, image->height);
    else
        printf("hidden\n");
    XFree(image);
    XCloseDisplay(d);
    return 0;
}
