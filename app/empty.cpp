// Placeholder so that llapp links before any subfolder adds sources.
