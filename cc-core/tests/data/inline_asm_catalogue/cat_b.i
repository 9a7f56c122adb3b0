bb set 2
