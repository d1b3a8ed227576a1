/* The least a program can do to list USB devices with libusb: the start-up benchmark's reference for
   wavelift-cli. */
#include <libusb.h>
#include <stdio.h>

int main (void)
{
    libusb_context* context = NULL;

    if (libusb_init (&context) != 0)
        return 1;

    libusb_device** devices = NULL;
    const ssize_t count = libusb_get_device_list (context, &devices);
    printf ("%zd devices\n", count);

    if (count >= 0)
        libusb_free_device_list (devices, 1);

    libusb_exit (context);
    return 0;
}
