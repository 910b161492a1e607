/*
 * Registers two script functions that turn positional arguments into source options and open the
 * clip on a normalised path; an omitted optional argument arrives void and keeps its default.
 */
#include <cctype>
#include <filesystem>

#include "avs/core/env.h"
#include "avs/filters/source_ffms.h"

namespace avs {

namespace {

std::string AbsolutePath(Env& env, const std::string& path)
{
    std::filesystem::path p(env.ResolvePath(path));
    std::error_code ec;
    if (p.is_relative()) p = std::filesystem::absolute(p, ec);
    // Works on the text alone: "/films/x/../a.mkv" becomes "/films/a.mkv" without following
    // symbolic links.
    return p.lexically_normal().string();
}

}  // namespace

void RegisterFfmsSources(Env& env)
{
    env.AddFunction({"AviSource", "s[audio]b[pixel_type]s", [](const std::vector<Value>& a, Env& e) -> Value {
        FfmsSourceOptions o;
        o.function = "AviSource";
        o.progress = e.GetIndexProgress();
        o.audio = a[1].isVoid() ? true : a[1].asBool();
        if (!a[2].isVoid()) {
            std::string t = a[2].asString();
            // The cast matters because toupper is undefined for negative char values; upper-casing
            // lets "rgb32" match too.
            for (char& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
            o.rgb32 = t == "RGB32";
        }
        return PClip(OpenFfmsSource(AbsolutePath(e, a[0].asString()), o));
    }});
    env.AddFunction({"DirectShowSource", "s[fps]f[seek]b[audio]b[video]b",
                     [](const std::vector<Value>& a, Env& e) -> Value {
        FfmsSourceOptions o;
        o.function = "DirectShowSource";
        o.progress = e.GetIndexProgress();
        // Left out, fps stays 0.0, which keeps the stream's own rate.
        if (!a[1].isVoid()) o.fps = a[1].asFloat();
        o.audio = a[3].isVoid() ? true : a[3].asBool();
        o.video = a[4].isVoid() ? true : a[4].asBool();
        // Refused here, before the path is resolved or any indexing starts.
        if (!o.audio && !o.video)
            throw Error("DirectShowSource", fw::ErrorKind::NothingToOpen, {});
        return PClip(OpenFfmsSource(AbsolutePath(e, a[0].asString()), o));
    }});
}

}  // namespace avs
