#include "core/platform/win32/win32_staging.h"

namespace kestrow::platform::win32 {

bool StagingTexture::read(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                          const ReadRows& read) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    if (!staging_ || desc_.Width != desc.Width || desc_.Height != desc.Height ||
        desc_.Format != desc.Format) {
        D3D11_TEXTURE2D_DESC wanted = desc;
        wanted.Usage = D3D11_USAGE_STAGING;
        wanted.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        wanted.BindFlags = 0;
        wanted.MiscFlags = 0;
        wanted.MipLevels = 1;
        wanted.ArraySize = 1;
        if (FAILED(device->CreateTexture2D(&wanted, nullptr, staging_.put()))) return false;
        desc_ = wanted;
    }
    context->CopyResource(staging_.get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(staging_.get(), 0, D3D11_MAP_READ, 0, &mapped))) return false;
    read(static_cast<const unsigned char*>(mapped.pData), static_cast<int>(desc.Width),
         static_cast<int>(desc.Height), static_cast<long>(mapped.RowPitch));
    context->Unmap(staging_.get(), 0);
    return true;
}

}  // namespace kestrow::platform::win32
