"""The xarray engine "ravel"."""
