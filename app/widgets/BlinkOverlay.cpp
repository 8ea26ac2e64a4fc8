/*
 * Puts two pictures into server pixmaps and shows them in a child X window over a parent window,
 * blinking by swapping the child's background pixmap. create checks the display (an X11
 * connection, the shape extension, a depth with 32-bit pixels), uploads both pictures, and makes
 * the child window with an empty input shape. The constructor attaches a ParentWatch that calls
 * loseParent just before Qt destroys the parent's X window. show is for the GUI thread before
 * blink; after blink the BlinkThread calls step. The destructor takes the overlay back from its
 * thread before X11's destructor frees the server resources.
 */
#include "widgets/BlinkOverlay.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

// The server-side resources of one overlay; an id of 0 means it was never made or is already gone,
// and the destructor skips it.
struct BlinkOverlay::X11 {
    xcb_connection_t* connection = nullptr;
    uint8_t depth = 0;
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    std::array<xcb_pixmap_t, 2> pixmaps{};

    ~X11() {
        // Checked requests whose errors are dropped: the window goes with its parent when the
        // parent went first, and a late destroy must not be reported as a fault.
        if (window != 0) {
            xcb_discard_reply(connection, xcb_destroy_window_checked(connection, window).sequence);
        }
        for (xcb_pixmap_t pixmap : pixmaps) {
            if (pixmap != 0) {
                xcb_discard_reply(connection, xcb_free_pixmap_checked(connection, pixmap).sequence);
            }
        }
        if (gc != 0) {
            xcb_discard_reply(connection, xcb_free_gc_checked(connection, gc).sequence);
        }
        // The frees are only queued in xcb's output buffer until this flush.
        xcb_flush(connection);
    }
};

namespace {

// Null when there is no QGuiApplication or the platform is not X11, because nativeInterface then
// gives null.
xcb_connection_t* x11Connection() {
    if (qGuiApp == nullptr) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Whether pixels of this depth are 32 bits in the byte order of QImage's 32-bit formats.
bool takesQImagePixels(xcb_connection_t* connection, uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // With MSB-first images the bytes of each uploaded QImage pixel would come out in the wrong
    // order.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return false;
    }
    xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup);
    // The first listed format with this depth decides; a depth the server lists no format for
    // gives false.
    for (; format.rem > 0; xcb_format_next(&format)) {
        if (format.data->depth == depth) {
            return format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
        }
    }
    return false;
}

// Uploads image into pixmap in strips that each fit in one request.
void putImage(xcb_connection_t* connection, xcb_pixmap_t pixmap, xcb_gcontext_t gc,
              const QImage& image, uint8_t depth) {
    // The maximum request length is counted in 4-byte units. If it is 65535, maxBytes is 262140,
    // and a 16-pixel-wide 32-bit image (64 bytes a line) gets (262140 - 24) / 64 = 4095 rows a
    // strip, so one request.
    const uint32_t maxBytes = xcb_get_maximum_request_length(connection) * 4;
    const uint32_t header = sizeof(xcb_put_image_request_t);
    const int bytesPerLine = static_cast<int>(image.bytesPerLine());
    // The max with 1 keeps the loop moving even when a single row is over the limit.
    const int stripRows =
        std::max(1, static_cast<int>((maxBytes - header) / static_cast<uint32_t>(bytesPerLine)));
    for (int top = 0; top < image.height(); top += stripRows) {
        const int rows = std::min(stripRows, image.height() - top);
        // Each strip goes to row top of the pixmap; its rows are contiguous in the image, so rows
        // * bytesPerLine bytes are read from constScanLine(top).
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                      static_cast<uint16_t>(image.width()), static_cast<uint16_t>(rows), 0,
                      static_cast<int16_t>(top), 0, depth,
                      static_cast<uint32_t>(rows * bytesPerLine), image.constScanLine(top));
    }
}

// The Qt window of an X window of the program; null when it has none.
QWindow* qtWindowOf(WId id) {
    for (QWindow* window : QGuiApplication::allWindows()) {
        // The handle check skips windows without a platform window, since winId() on such a
        // QWindow would create one.
        if (window->handle() != nullptr && window->winId() == id) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

// Tells the overlay when Qt is about to destroy the X window of its parent: Qt sends the
// destruction right after, and a step sent later would be an error.
class BlinkOverlay::ParentWatch : public QObject {
public:
    ParentWatch(QWindow* window, BlinkOverlay* overlay) : window(window), overlay(overlay) {
        window->installEventFilter(this);
    }
    ~ParentWatch() override {
        if (window) {
            window->removeEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            overlay->loseParent();
        }
        // The event always goes on to the window.
        return false;
    }

private:
    // A QPointer, so the destructor does not touch a window that is already gone.
    QPointer<QWindow> window;
    BlinkOverlay* overlay;
};

BlinkOverlay::BlinkOverlay(std::unique_ptr<X11> x11, WId parent, const QRect& area)
    : x(std::move(x11)), parentWindow(parent), overlayArea(area) {
    // A parent that is not one of the program's Qt windows gets no watch, and loseParent is then
    // never called.
    if (QWindow* window = qtWindowOf(parent)) {
        watch = std::make_unique<ParentWatch>(window, this);
    }
}

// The members go after this: watch first, then x, whose destructor destroys the child window and
// frees the pixmaps and the GC.
BlinkOverlay::~BlinkOverlay() {
    if (stepper != nullptr) {
        stepper->remove(this);
    }
}

std::unique_ptr<BlinkOverlay> BlinkOverlay::create(WId parent, const QRect& area,
                                                   const QImage& first, const QImage& second) {
    xcb_connection_t* connection = x11Connection();
    // The pictures must be exactly the area's size, because the pixmaps and the child are made at
    // that size.
    if (connection == nullptr || parent == 0 || area.isEmpty() || first.size() != area.size() ||
        second.size() != area.size()) {
        return nullptr;
    }
    // Without an input shape the child would take the pointer from the window under it: its
    // tool tip, its cursor and its hover would end where the pictures begin.
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (shape == nullptr || !shape->present) {
        return nullptr;
    }
    const auto parentId = static_cast<xcb_window_t>(parent);
    // A round trip for the parent's depth; the pixmaps are made at it and the child copies the
    // parent's depth and visual.
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, parentId), nullptr);
    if (geometry == nullptr) {
        return nullptr;
    }
    const uint8_t depth = geometry->depth;
    free(geometry);
    if ((depth != 24 && depth != 32) || !takesQImagePixels(connection, depth)) {
        return nullptr;
    }

    auto x11 = std::make_unique<X11>();
    x11->connection = connection;
    x11->depth = depth;
    // A 32-bit depth takes premultiplied ARGB; a 24-bit depth takes RGB32, whose top byte the
    // server ignores.
    const QImage::Format format =
        depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const std::array<QImage, 2> images{first.convertToFormat(format),
                                       second.convertToFormat(format)};
    const auto width = static_cast<uint16_t>(area.width());
    const auto height = static_cast<uint16_t>(area.height());
    for (std::size_t i = 0; i < images.size(); ++i) {
        x11->pixmaps[i] = xcb_generate_id(connection);
        xcb_create_pixmap(connection, depth, x11->pixmaps[i], parentId, width, height);
        // One GC, made on the first pixmap, serves both uploads, since the pixmaps share depth and
        // root.
        if (x11->gc == 0) {
            x11->gc = xcb_generate_id(connection);
            xcb_create_gc(connection, x11->gc, x11->pixmaps[i], 0, nullptr);
        }
        putImage(connection, x11->pixmaps[i], x11->gc, images[i], depth);
    }

    x11->window = xcb_generate_id(connection);
    // The server paints the background pixmap itself on exposure, so showing a picture needs no
    // drawing from the client.
    const uint32_t background = x11->pixmaps[0];
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, x11->window, parentId,
                      static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()), width, height,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP,
                      &background);
    // SET with zero rectangles makes the input region empty.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                         XCB_CLIP_ORDERING_UNSORTED, x11->window, 0, 0, 0, nullptr);
    // Flushed so that the window exists on the server before the overlay is handed out.
    xcb_flush(connection);
    return std::unique_ptr<BlinkOverlay>(new BlinkOverlay(std::move(x11), parent, area));
}

void BlinkOverlay::show(bool showSecond) {
    // Once a blink thread owns the steps, or the parent is gone, show does nothing.
    if (stepper != nullptr || parentLost) {
        return;
    }
    second = showSecond;
    const uint32_t background = x->pixmaps[showSecond ? 1 : 0];
    xcb_change_window_attributes(x->connection, x->window, XCB_CW_BACK_PIXMAP, &background);
    if (mapped) {
        // A width and height of 0 clear to the window's edges, which repaints the whole new
        // background.
        xcb_clear_area(x->connection, 0, x->window, 0, 0, 0, 0);
    } else {
        xcb_map_window(x->connection, x->window);
        mapped = true;
    }
    xcb_flush(x->connection);
}

void BlinkOverlay::blink(BlinkThread& thread) {
    // A second call, or a call after the parent is lost, is ignored.
    if (stepper != nullptr || parentLost) {
        return;
    }
    stepper = &thread;
    thread.add(this);
}

// Runs on the blink thread. It queues two requests and returns the connection without flushing it.
xcb_connection_t* BlinkOverlay::step() {
    const bool next = !second;
    const uint32_t background = x->pixmaps[next ? 1 : 0];
    xcb_change_window_attributes(x->connection, x->window, XCB_CW_BACK_PIXMAP, &background);
    xcb_clear_area(x->connection, 0, x->window, 0, 0, 0, 0);
    second = next;
    return x->connection;
}

// Runs on the GUI thread from ParentWatch, before Qt's destroy request. Leaving the thread first
// means no step names the dying window, and mapped reports it as no longer shown.
void BlinkOverlay::loseParent() {
    if (stepper != nullptr) {
        stepper->remove(this);
        stepper = nullptr;
    }
    parentLost = true;
    mapped = false;
    // Gone with its parent: its id is not the overlay's any more.
    x->window = 0;
}

QImage BlinkOverlay::picture(bool secondPicture) const {
    const auto width = static_cast<uint16_t>(overlayArea.width());
    const auto height = static_cast<uint16_t>(overlayArea.height());
    // A synchronous round trip that reads every plane of the chosen pixmap.
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        x->connection,
        xcb_get_image(x->connection, XCB_IMAGE_FORMAT_Z_PIXMAP, x->pixmaps[secondPicture ? 1 : 0],
                      0, 0, width, height, ~0u),
        nullptr);
    if (reply == nullptr) {
        return QImage();
    }
    QImage image(width, height,
                 x->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // Four bytes a pixel with no row padding, as create checked through takesQImagePixels; a width
    // of 16 gives 64 bytes.
    const int rowBytes = width * 4;
    if (xcb_get_image_data_length(reply) >= rowBytes * height) {
        const uint8_t* data = xcb_get_image_data(reply);
        for (int y = 0; y < height; ++y) {
            std::memcpy(image.scanLine(y), data + y * rowBytes, static_cast<std::size_t>(rowBytes));
        }
        if (x->depth == 24) {
            // The server leaves the byte above 24 bits undefined; Qt's RGB32 wants it full.
            for (int y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
                for (int i = 0; i < width; ++i) {
                    row[i] |= 0xff000000u;
                }
            }
        }
    } else {
        // A reply shorter than the whole image gives a null image.
        image = QImage();
    }
    free(reply);
    return image;
}
