// Placeholder translation unit for a subsystem folder without sources.
