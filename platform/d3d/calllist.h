// The Direct3D-style calls after the query, one line each, from which d3d.h declares them
// and the back end table's members, d3d.cpp hands each to the back end in use, and each
// back end fills its table:
//
//   PLAT_D3D_CALL(Function, Name, member, (parameters), (arguments))
//
// Name is the call's name in the back ends: their function's, and what the fake records.
// Every call answers PLAT_D3D_OK or an error (see d3d.h). No include guard: read once for
// each thing made from it, with PLAT_D3D_CALL set to one of d3d.h's makers.

// ---- the object ----------------------------------------------------------------------------

PLAT_D3D_CALL(PlatD3DRelease, Release, release, (PlatD3D d3d), (d3d))
// Calls back with each device until the callback answers PLAT_D3DENUMRET_CANCEL.
PLAT_D3D_CALL(PlatD3DEnumDevices, EnumDevices, enumDevices,
              (PlatD3D d3d, PlatD3DEnumDevicesCallback callback, void* context), (d3d, callback, context))
// The Z-buffer formats for devices of the type, the same way.
PLAT_D3D_CALL(PlatD3DEnumZBufferFormats, EnumZBufferFormats, enumZBufferFormats,
              (PlatD3D d3d, PlatD3DDeviceType type, PlatD3DEnumPixelFormatsCallback callback, void* context),
              (d3d, type, callback, context))
// A device of the type rendering into the surface (its render target). The viewport is
// the whole surface, every state at its default (below).
PLAT_D3D_CALL(PlatD3DCreateDevice, CreateDevice, createDevice,
              (PlatD3D d3d, PlatD3DDeviceType type, PlatDDSurface target, PlatD3DDevice* device),
              (d3d, type, target, device))

// ---- the device ----------------------------------------------------------------------------
// Defaults: ZENABLE TRUE when the target has a Z surface attached (else FALSE),
// ZWRITEENABLE 1, ZFUNC LESSEQUAL, ALPHAFUNC ALWAYS, SRCBLEND ONE, DESTBLEND ZERO, CULLMODE
// CCW, SHADEMODE GOURAUD, TEXTUREFACTOR 0xFFFFFFFF, DIFFUSEMATERIALSOURCE COLOR1,
// SPECULARMATERIALSOURCE COLOR2, LIGHTING 1, TEXTUREPERSPECTIVE 1, DITHERENABLE 0, the
// rest 0. Stage 0 COLOROP MODULATE and ALPHAOP SELECTARG1, the others DISABLE; COLORARG1
// and ALPHAARG1 TEXTURE, COLORARG2 and ALPHAARG2 CURRENT; TEXCOORDINDEX the stage's
// number; ADDRESS WRAP; filters POINT, POINT, NONE; no textures.

PLAT_D3D_CALL(PlatD3DDeviceRelease, DeviceRelease, deviceRelease, (PlatD3DDevice device), (device))
PLAT_D3D_CALL(PlatD3DDeviceEnumTextureFormats, EnumTextureFormats, enumTextureFormats,
              (PlatD3DDevice device, PlatD3DEnumPixelFormatsCallback callback, void* context),
              (device, callback, context))
PLAT_D3D_CALL(PlatD3DDeviceSetRenderState, SetRenderState, setRenderState,
              (PlatD3DDevice device, PlatD3DRenderState state, uint32_t value), (device, state, value))
PLAT_D3D_CALL(PlatD3DDeviceGetRenderState, GetRenderState, getRenderState,
              (PlatD3DDevice device, PlatD3DRenderState state, uint32_t* value), (device, state, value))
PLAT_D3D_CALL(PlatD3DDeviceSetTextureStageState, SetTextureStageState, setTextureStageState,
              (PlatD3DDevice device, uint32_t stage, PlatD3DTextureStageState state, uint32_t value),
              (device, stage, state, value))
PLAT_D3D_CALL(PlatD3DDeviceGetTextureStageState, GetTextureStageState, getTextureStageState,
              (PlatD3DDevice device, uint32_t stage, PlatD3DTextureStageState state, uint32_t* value),
              (device, stage, state, value))
// 0 takes the stage's texture off. A texture is a surface of 16 or 32 bits. The device
// holds no reference: a texture released while set makes draws that read it answer
// PLAT_DDERR_INVALIDOBJECT.
PLAT_D3D_CALL(PlatD3DDeviceSetTexture, SetTexture, setTexture,
              (PlatD3DDevice device, uint32_t stage, PlatDDSurface texture), (device, stage, texture))
PLAT_D3D_CALL(PlatD3DDeviceGetTexture, GetTexture, getTexture,
              (PlatD3DDevice device, uint32_t stage, PlatDDSurface* texture), (device, stage, texture))
// Kept and given back; vertices arrive transformed, so nothing uses them.
PLAT_D3D_CALL(PlatD3DDeviceSetTransform, SetTransform, setTransform,
              (PlatD3DDevice device, PlatD3DTransformState state, const PlatD3DMatrix* matrix), (device, state, matrix))
PLAT_D3D_CALL(PlatD3DDeviceGetTransform, GetTransform, getTransform,
              (PlatD3DDevice device, PlatD3DTransformState state, PlatD3DMatrix* matrix), (device, state, matrix))
// A viewport that leaves the render target, or is empty: PLAT_D3DERR_VIEWPORTINVALID.
PLAT_D3D_CALL(PlatD3DDeviceSetViewport, SetViewport, setViewport,
              (PlatD3DDevice device, const PlatD3DViewport* viewport), (device, viewport))
PLAT_D3D_CALL(PlatD3DDeviceGetViewport, GetViewport, getViewport, (PlatD3DDevice device, PlatD3DViewport* viewport),
              (device, viewport))
// Draws go to the surface from now on (the viewport becomes the whole surface). A format
// the device cannot write: PLAT_D3DERR_INVALIDRENDERTARGET. flags: 0.
PLAT_D3D_CALL(PlatD3DDeviceSetRenderTarget, SetRenderTarget, setRenderTarget,
              (PlatD3DDevice device, PlatDDSurface target, uint32_t flags), (device, target, flags))
PLAT_D3D_CALL(PlatD3DDeviceGetRenderTarget, GetRenderTarget, getRenderTarget,
              (PlatD3DDevice device, PlatDDSurface* target), (device, target))
// A scene brackets draws. EndScene on the primary marks the frame store for upload.
PLAT_D3D_CALL(PlatD3DDeviceBeginScene, BeginScene, beginScene, (PlatD3DDevice device), (device))
PLAT_D3D_CALL(PlatD3DDeviceEndScene, EndScene, endScene, (PlatD3DDevice device), (device))
// count vertices of the format: a list draws count / 3 whole triangles, a strip count - 2.
PLAT_D3D_CALL(PlatD3DDeviceDrawPrimitive, DrawPrimitive, drawPrimitive,
              (PlatD3DDevice device, PlatD3DPrimitiveType type, uint32_t fvf, const void* vertices, uint32_t count,
               uint32_t flags),
              (device, type, fvf, vertices, count, flags))
// A strip (or a list) through 16-bit indices into vertexCount vertices; an index at or
// past vertexCount refuses the whole draw (PLAT_D3DERR_INVALIDINDEX).
PLAT_D3D_CALL(PlatD3DDeviceDrawIndexedPrimitive, DrawIndexedPrimitive, drawIndexedPrimitive,
              (PlatD3DDevice device, PlatD3DPrimitiveType type, uint32_t fvf, const void* vertices,
               uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t flags),
              (device, type, fvf, vertices, vertexCount, indices, indexCount, flags))
// count quads, each drawn as the list of its six textured vertices would be: the same
// pixels as PlatD3DDeviceDrawPrimitive of that list. flags: 0.
PLAT_D3D_CALL(PlatD3DDeviceDrawQuads, DrawQuads, drawQuads,
              (PlatD3DDevice device, const PlatD3DQuad* quads, uint32_t count, uint32_t flags),
              (device, quads, count, flags))
// Copies srcRect of src (null: all of it) to point of dst (null: 0, 0). Both surfaces of
// one format, the rectangle inside both: else INVALIDPIXELFORMAT or INVALIDRECT. flags: 0.
PLAT_D3D_CALL(PlatD3DDeviceLoad, Load, load,
              (PlatD3DDevice device, PlatDDSurface dst, const PlatPoint* point, PlatDDSurface src,
               const PlatRect* srcRect, uint32_t flags),
              (device, dst, point, src, srcRect, flags))
