#pragma once
// The inter-library-loan subsystem's entry for the main application.
namespace bokla {

// Hooks the inter-library-loan restore into the database restore run and registers the
// inter-library-loan screen under its menu code.
void registerIllScreens();

}  // namespace bokla
