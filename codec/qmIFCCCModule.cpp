// The module's exported boundary: per codec class a signature text, the type object that
// creates instances, and the registrator whose exported name is the registration.
#include "qmCodecs.h"
#include "qmLoadable.h"
#include "qmLoadableTypeImpl.h"

#define QM_EXPORT_CODEC(C, SIGNATURE)                                                             \
    extern "C" {                                                                                  \
    extern QM_EXPORT const char qmCompressor_SIGNATURE_##C[] = SIGNATURE;                         \
    QM_EXPORT qmLoadableRegist qmLoadableRegistrator_##C("qmCompressor", #C);                     \
    QM_EXPORT qmLoadableTypeImpl<C> C##_TYPEIMPL;                                                 \
    }

QM_EXPORT_CODEC(qmIFCCC, "[Delta Color Cell]8:1")
QM_EXPORT_CODEC(qmIFICC, "[Delta Color Cell]4:1 (Interpolated)")
QM_EXPORT_CODEC(qmIFSICC, "[Delta Color Cell]16:1 (Scaled Interpolated)")
QM_EXPORT_CODEC(qmIFSCCC, "[Delta Color Cell]32:1 (Scaled)")
QM_EXPORT_CODEC(qmIFLLC, "[Lossless]Delta")
