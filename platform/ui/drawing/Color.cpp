/*
 * Builds fixed and dynamic colours. A dynamic colour holds a shared provider function that maps
 * traits to a colour, and it also keeps the components it resolves to under default traits.
 * Reading components, drawing and describing all go through resolvedColor, which calls the
 * provider and follows chains of dynamic colours until a fixed one comes back.
 */
#include "platform/ui/drawing/Color.h"

#include "platform/foundation/Format.h"

// Takes the low 24 bits as three 8-bit channels; e.g. 0x336699 gives 0x33/255 = 0.2, 0x66/255 =
// 0.4 and 0x99/255 = 0.6.
Color Color::rgb(unsigned int hex, double alpha) {
    return Color(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha);
}

Color Color::dynamic(Provider provider) {
    Color c;
    // The provider sits behind a shared_ptr, so every copy of this colour shares it, and that
    // shared pointer is what operator== compares.
    c.provider_ = std::make_shared<const Provider>(std::move(provider));
    // The components a dynamic colour keeps for itself are its light appearance.
    Color light = c.resolvedColor(TraitCollection{});
    c.r_ = light.r_;
    c.g_ = light.g_;
    c.b_ = light.b_;
    c.a_ = light.a_;
    return c;
}

Color Color::dynamic(const Color& light, const Color& dark) {
    return dynamic([light, dark](const TraitCollection& traits) {
        return traits.userInterfaceStyle == UserInterfaceStyle::Dark ? dark : light;
    });
}

Color Color::systemGrayColor() {
    return Color(142 / 255.0, 142 / 255.0, 147 / 255.0);
}

Color Color::systemRedColor() {
    // Built once; each call returns a copy holding the same provider, so two calls compare equal.
    static const Color color = dynamic(Color(1, 59 / 255.0, 48 / 255.0), Color(1, 69 / 255.0, 58 / 255.0));
    return color;
}

Color Color::systemBlueColor() {
    static const Color color = dynamic(Color(0, 122 / 255.0, 1), Color(10 / 255.0, 132 / 255.0, 1));
    return color;
}

Color Color::systemBackgroundColor() {
    static const Color color = dynamic(whiteColor(), blackColor());
    return color;
}

Color Color::secondarySystemBackgroundColor() {
    static const Color color =
        dynamic(Color(242 / 255.0, 242 / 255.0, 247 / 255.0), Color(28 / 255.0, 28 / 255.0, 30 / 255.0));
    return color;
}

Color Color::labelColor() {
    static const Color color = dynamic(blackColor(), whiteColor());
    return color;
}

Color Color::secondaryLabelColor() {
    static const Color color =
        dynamic(Color(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.6), Color(235 / 255.0, 235 / 255.0, 245 / 255.0, 0.6));
    return color;
}

Color Color::separatorColor() {
    static const Color color =
        dynamic(Color(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.29), Color(84 / 255.0, 84 / 255.0, 88 / 255.0, 0.6));
    return color;
}

Color Color::resolvedColor(const TraitCollection& traits) const {
    if (!provider_) return *this;
    Color resolved = (*provider_)(traits);
    // A provider may hand back another dynamic colour.
    return resolved.isDynamic() ? resolved.resolvedColor(traits) : resolved;
}

// Null pointers are skipped, so a caller can ask for only some components; the result is always
// true.
bool Color::getRed(double* red, double* green, double* blue, double* alpha) const {
    Color c = resolvedColor(TraitCollection::current());
    if (red) *red = c.r_;
    if (green) *green = c.g_;
    if (blue) *blue = c.b_;
    if (alpha) *alpha = c.a_;
    return true;
}

Color Color::withAlphaComponent(double alpha) const {
    if (!provider_) return Color(r_, g_, b_, alpha);
    // A dynamic colour stays dynamic: the new provider resolves the old one, then replaces its
    // alpha. Its provider is a new one, so it never compares equal to the source colour.
    auto provider = provider_;
    return dynamic([provider, alpha](const TraitCollection& traits) {
        return (*provider)(traits).resolvedColor(traits).withAlphaComponent(alpha);
    });
}

bool Color::operator==(const Color& other) const {
    // Comparing a fixed colour with a dynamic one compares a pointer with null, so the result is
    // false.
    if (provider_ || other.provider_) return provider_ == other.provider_;
    return r_ == other.r_ && g_ == other.g_ && b_ == other.b_ && a_ == other.a_;
}

std::string Color::description() const {
    if (provider_) return "<dynamic colour>";
    return stringWithFormat("UIExtendedSRGBColorSpace %g %g %g %g", r_, g_, b_, a_);
}
