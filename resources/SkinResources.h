// The editor's skin bitmaps: the PNG files of resources/skin, compiled into
// the library as constant bytes (Linux; the Windows build carries them as
// PNG resources of the DLL, resources/skin/skin.rc). Nothing is decoded
// here: the editor's bitmap loader decodes a bitmap when the editor first
// asks for it, so creating the plug-in costs nothing.
//
// Threads: any; the table is constant.
#pragma once

#include <cstddef>

struct SkinResource {
    int id;                     // PNG resource id
    const unsigned char* data;  // the PNG file's bytes
    std::size_t size;           // byte count
};

// Every skin bitmap, sorted by id.
const SkinResource* skinResources();
std::size_t skinResourceCount();

// The bitmap with the given id, or null.
const SkinResource* findSkinResource(int id);
