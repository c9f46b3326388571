// A stand-in for the ECW compression library, built by the tests: it reads every line through
// the client's callback and keeps what it was given (bands, format, ratio, the sum of band 0).
#include "raster/WaveletGraphics.h"

#include <vector>

using tarvik::TNCSEcwCompressClient;

namespace {
double LastCompress[5] = {};  // bands, format, ratio, sum of band 0, lines read
}

extern "C" {
__attribute__((visibility("default"))) TNCSEcwCompressClient* NCSEcwCompressAllocClient() { return new TNCSEcwCompressClient; }
__attribute__((visibility("default"))) int32_t NCSEcwCompressOpen(TNCSEcwCompressClient* C, int32_t) {
    return C->nInputBands == 0 || C->pReadCallback == nullptr ? 20 : 0;
}
__attribute__((visibility("default"))) int32_t NCSEcwCompress(TNCSEcwCompressClient* C) {
    std::vector<std::vector<float>> bands(C->nInputBands, std::vector<float>(C->nInOutSizeX));
    std::vector<float*> pointers;
    for (auto& b : bands) pointers.push_back(b.data());
    double sum = 0;
    for (uint32_t line = 0; line < C->nInOutSizeY; ++line) {
        if (!C->pReadCallback(C, line, pointers.data())) return 30;
        for (float v : bands[0]) sum += v;
    }
    const double last[5] = {double(C->nInputBands), double(C->eCompressFormat), C->fTargetCompression, sum,
                            double(C->nInOutSizeY)};
    for (int i = 0; i < 5; ++i) LastCompress[i] = last[i];
    return 0;
}
__attribute__((visibility("default"))) int32_t NCSEcwCompressClose(TNCSEcwCompressClient*) { return 0; }
__attribute__((visibility("default"))) int32_t NCSEcwCompressFreeClient(TNCSEcwCompressClient* C) {
    delete C;
    return 0;
}
__attribute__((visibility("default"))) const double* StandInLastCompress() { return LastCompress; }
}
