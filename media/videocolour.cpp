#include "videocolour.h"

namespace VideoColour {

const char *sdrFilter()
{
    // zscale reads the frame's own transfer, primaries and matrix; npl puts
    // the HDR reference white at the SDR white.
    return "lavfi=[zscale=t=bt709:p=bt709:m=bt709:r=tv:npl=203]";
}

bool needsSdr(const QByteArray &gamma, const QByteArray &primaries)
{
    return gamma == "pq" || gamma == "hlg" || primaries == "bt.2020";
}

const char *filterFor(const QByteArray &gamma, const QByteArray &primaries, const QByteArray &light,
                      bool software)
{
    if (software)
        return needsSdr(gamma, primaries) ? sdrFilter() : nullptr;
    // Only the parameters change: no frame is converted on the CPU.
    return gamma == "hlg" && light != "gamma1.2" ? "format=light=gamma1.2" : nullptr;
}

const Option *gpuOptions(int *count)
{
    // Clipping keeps the reference white at white; a peak measured per
    // scene would change the picture's level with its content.
    static const Option options[] = {
        {"target-prim", "bt.709"},
        {"target-trc", "bt.1886"},
        {"tone-mapping", "clip"},
        {"hdr-compute-peak", "no"},
    };
    *count = int(sizeof options / sizeof options[0]);
    return options;
}

QString logLine(const QString &what, const QByteArray &gamma, const QByteArray &primaries)
{
    return QStringLiteral("Video colour: %1 (%2, %3) shown converted to SDR BT.709")
        .arg(what, QString::fromLatin1(gamma), QString::fromLatin1(primaries));
}

QByteArray externalScript()
{
    return QByteArrayLiteral("-- Written by the box: converts HDR and BT.2020 video to SDR BT.709.\n"
                             "local filter = \"")
           + sdrFilter()
           + QByteArrayLiteral("\"\n"
                               "local done = false\n"
                               "mp.register_event(\"start-file\", function() done = false end)\n"
                               "mp.observe_property(\"video-params\", \"native\", function(_, p)\n"
                               "    if done or not p then return end\n"
                               "    if p.gamma == \"pq\" or p.gamma == \"hlg\" or p.primaries == \"bt.2020\" then\n"
                               "        done = true\n"
                               "        local vf = mp.get_property(\"vf\", \"\")\n"
                               "        if vf ~= \"\" then vf = filter .. \",\" .. vf else vf = filter end\n"
                               "        mp.set_property(\"file-local-options/vf\", vf)\n"
                               "        print(\"")
           + kScriptMarker
           + QByteArrayLiteral(" \" .. tostring(p.gamma) .. \", \" .. tostring(p.primaries))\n"
                               "    end\n"
                               "end)\n");
}

} // namespace VideoColour
