#pragma once

#include <d3d11.h>

#include <functional>

#include "core/platform/win32/win32_util.h"

namespace kestrow::platform::win32 {

// Reads GPU textures on the CPU, for desktop duplication and for the graphics-capture
// frame pool alike: each texture is copied into a staging texture of the same size and
// pixel format, which is kept for the next one and made again whenever either changes
// (a resized window, a mode change, an output that hands out another format).
class StagingTexture {
  public:
    // The rows of `texture` as mapped (`pitch` bytes apart), handed to `read` while the
    // copy is mapped. False, without calling `read`, when the staging texture cannot be
    // made or mapped.
    using ReadRows = std::function<void(const unsigned char* rows, int width, int height, long pitch)>;
    bool read(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture,
              const ReadRows& read);

    void reset() { staging_.reset(); }

  private:
    ComPtr<ID3D11Texture2D> staging_;
    D3D11_TEXTURE2D_DESC desc_{};
};

}  // namespace kestrow::platform::win32
