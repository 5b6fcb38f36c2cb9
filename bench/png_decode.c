/* The native reference for PNG: libpng's own full decode of a file into one 24-bit RGB buffer, as a
   viewer holds it. `png_decode <file>`; prints nothing, fails with libpng's message. */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    png_image image = {0};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        fprintf(stderr, "%s\n", image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGB;
    png_bytep pixels = malloc(PNG_IMAGE_SIZE(image));
    png_color white = {255, 255, 255};
    if (!pixels || !png_image_finish_read(&image, &white, pixels, 0, NULL)) {
        fprintf(stderr, "%s\n", image.message);
        return 1;
    }
    free(pixels);
    return 0;
}
